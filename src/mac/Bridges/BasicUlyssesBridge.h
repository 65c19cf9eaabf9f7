/*
 * Links a window's handlers to an engine that reports through callbacks. A request first installs
 * a one-shot handler in the engine and then starts the work; on delivery that handler clears
 * itself and passes the text on as platform text. The root folders set beforehand feed both the
 * manuscript request and the project update, and they share a mutex with the pending
 * representation. Authorisation takes another path: it is registered with the engine class under
 * two identifiers made for this bridge.
 */
#pragma once
// The Ulysses bridge over one engine class: UlyssesBridge and
// LegacyUlyssesBridge differ only in the engine they own. The engine's
// handlers are set afresh by every request and cleared by their delivery;
// the window's two authorisation handlers stay registered with the engine
// class from construction to destruction.
#include <memory>
#include <mutex>
#include <string>

#include "Bridges/UlyssesBridgeProtocol.h"
#include "Foundation/GuidMaker.h"

// Engine must be default-constructible and supply the static registration calls and FailedResult
// besides its request methods.
template <class Engine>
class BasicUlyssesBridge : public UlyssesBridgeProtocol {
public:
    // initWithEntireTreeHandler:manuscriptTreeHandler:authRequestHandler:authReceivedHandler:
    BasicUlyssesBridge(TreeHandler entireTreeHandler, TreeHandler manuscriptTreeHandler,
                       AuthHandler authRequestHandler, AuthHandler authReceivedHandler)
        : entireTreeUpdateHandler_(std::move(entireTreeHandler)),
          manuscriptTreeUpdateHandler_(std::move(manuscriptTreeHandler)),
          authRequestHandler_(std::move(authRequestHandler)),
          authReceivedHandler_(std::move(authReceivedHandler)),
          authRequestCallbackId_(GuidMaker::newGuidString()),
          authReceivedCallbackId_(GuidMaker::newGuidString()),
          wrappedManager(std::make_unique<Engine>()) {
        // Captures a copy of the handler and not this, so the callback does not depend on the
        // bridge's members. The empty check is needed because calling an empty std::function
        // throws.
        Engine::RegisterAuthRequestCallback(ToStdString(authRequestCallbackId_), [handler = authRequestHandler_] {
            if (handler) {
                handler();
            }
        });
        Engine::RegisterAuthReceivedCallback(ToStdString(authReceivedCallbackId_), [handler = authReceivedHandler_] {
            if (handler) {
                handler();
            }
        });
    }

    // The registrations belong to the engine class, not to wrappedManager, so destroying the
    // engine object would not by itself remove them.
    ~BasicUlyssesBridge() override {
        Engine::UnregisterAuthRequestCallback(ToStdString(authRequestCallbackId_));
        Engine::UnregisterAuthReceivedCallback(ToStdString(authReceivedCallbackId_));
    }

    // A copy would share the callback identifiers, and the first one destroyed would unregister
    // them for both.
    BasicUlyssesBridge(const BasicUlyssesBridge&) = delete;
    BasicUlyssesBridge& operator=(const BasicUlyssesBridge&) = delete;

    void requestEntireTreeUpdate() override {
        wrappedManager->SetEntireTreeHandler([this](const std::string& text) {
            // Copied to a local first, because clearing the engine's handler may destroy this very
            // lambda and its captured this. Clearing before the call also means that a handler
            // which starts a new request does not have its new registration wiped.
            const TreeHandler handler = entireTreeUpdateHandler_;
            wrappedManager->SetEntireTreeHandler({});
            if (handler) {
                handler(ToNSString(text));
            }
        });
        // Comes after the handler is set, so that an answer arriving quickly finds it in place.
        wrappedManager->RequestEntireTreeUpdate();
    }

    void requestManuscriptTreeUpdate() override {
        // Without root folders nothing is requested and the manuscript handler is not called, so a
        // caller must not wait for an answer. The local copy also keeps the check and the later
        // use on the same value if another thread changes the folders.
        const PlatformString roots = rootFolders();
        if (!roots) {
            return;
        }
        wrappedManager->SetManuscriptTreeHandler([this](const std::string& text) {
            const TreeHandler handler = manuscriptTreeUpdateHandler_;
            wrappedManager->SetManuscriptTreeHandler({});
            if (handler) {
                handler(ToNSString(text));
            }
        });
        wrappedManager->RequestManuscriptTreeUpdate(*roots);
    }

    void updateProjectWithRepresentation(const PlatformString& representation, const PlatformString& ignoredIds,
                                         ProgressHandler progressHandler,
                                         CompletionHandler completionHandler) override {
        // Must come before the handlers are replaced below. The refused caller gets its failure
        // through its own completion, during this call.
        if (wrappedManager->IsUpdateRunning()) {
            // The running update keeps delivering through the handlers it has.
            if (completionHandler) {
                completionHandler(ToNSString(Engine::FailedResult("A Ulysses update is already running.")));
            }
            return;
        }
        wrappedManager->SetProgressHandler([progress = std::move(progressHandler)](const std::string& label,
                                                                                    double fraction) {
            if (progress) {
                progress(ToNSString(label), fraction);
            }
        });
        wrappedManager->SetCompletionHandler([this, completion = std::move(completionHandler)](const std::string& text) {
            const CompletionHandler keep = completion;  // the function holding it is cleared next
            wrappedManager->SetCompletionHandler({});
            // Both handlers are dropped before the completion runs, so neither outlives its update
            // and those set by a follow-up update are not cleared.
            wrappedManager->SetProgressHandler({});
            if (keep) {
                keep(ToNSString(text));
            }
        });
        // rootFolders() returns a copy and lets go of the mutex before the engine is called, so a
        // handler run from inside UpdateProject can still use the locked accessors.
        wrappedManager->UpdateProject(ToStdString(rootFolders()), ToStdString(representation),
                                      ToStdString(ignoredIds));
    }

    // Returns by value, since a reference would be read after the lock is released. The mutex is
    // not recursive, so these accessors must not call one another while holding it.
    PlatformString rootFolders() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return rootFolders_;
    }
    void setRootFolders(const PlatformString& rootFolders) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rootFolders_ = rootFolders;
    }
    PlatformString pendingRepresentationUpdate() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return pendingRepresentationUpdate_;
    }
    void setPendingRepresentationUpdate(const PlatformString& update) override {
        std::lock_guard<std::mutex> lock(mutex_);
        pendingRepresentationUpdate_ = update;
    }
    PlatformString authRequestCallbackId() const { return authRequestCallbackId_; }
    PlatformString authReceivedCallbackId() const { return authReceivedCallbackId_; }

    const Engine& manager() const { return *wrappedManager; }

private:
    // These handlers and identifiers are const from construction on, so they are read without the
    // mutex.
    const TreeHandler entireTreeUpdateHandler_;
    const TreeHandler manuscriptTreeUpdateHandler_;
    const AuthHandler authRequestHandler_;
    const AuthHandler authReceivedHandler_;
    const PlatformString authRequestCallbackId_;
    const PlatformString authReceivedCallbackId_;
    std::unique_ptr<Engine> wrappedManager;
    // Guards just the two texts below; mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    PlatformString rootFolders_;
    PlatformString pendingRepresentationUpdate_;
};
