// GTK calls setlocale(LC_ALL, "") in gtk_init unless told not to, which puts
// a comma-decimal locale under every printf and strtod of the process. The
// program formats numbers itself, but libraries (jsoncpp's writers among
// them) follow the C locale, so GTK is told to leave it alone.
#include <gtk/gtk.h>

#include "kit/gtk/Backends.h"

namespace kit::gtk {

void PrepareLocale() { gtk_disable_setlocale(); }

}  // namespace kit::gtk
