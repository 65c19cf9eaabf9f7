/*
 * Defines the process-wide notification pointer, null at start, and the interface's destructor.
 */
#include "Platform/OVNotificationDelegate.h"

OVNotificationDelegate* gNotificationDelegate = nullptr;

OVNotificationDelegate::~OVNotificationDelegate() = default;
