// Box passwords in the desktop's Secret Service, through libsecret's synchronous calls
// (the store is used on the main thread only).
#include <libsecret/secret.h>

#include <chrono>

#include "Platform/Log.h"
#include "settings/CredentialStore.h"

namespace {

constexpr const char* kBoxIdAttribute = "box-id";

const SecretSchema* BoxPasswordSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.zarnex.BoxPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = kBoxIdAttribute;
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// Logs and frees an error; the messages come from the bus and the service and never
// carry the secret itself.
void LogError(const char* what, GError* error) {
  Platform::Log("Secret Service: %s: %s\n", what, error && error->message ? error->message : "failed");
  if (error) g_error_free(error);
}

class SecretServiceStore : public CredentialStore {
 public:
  bool Persistent() const override { return true; }

  bool Store(const std::string& boxId, const SecretText& password) override {
    std::string label = "Zarnex box password (" + boxId + ")";
    GError* error = nullptr;
    gboolean ok =
        secret_password_store_sync(BoxPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                   nullptr, &error, kBoxIdAttribute, boxId.c_str(), nullptr);
    if (!ok) {
      LogError("cannot store a box password", error);
      return false;
    }
    return true;
  }

  Lookup Find(const std::string& boxId) override {
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(BoxPasswordSchema(), nullptr, &error, kBoxIdAttribute, boxId.c_str(), nullptr);
    if (error) {
      LogError("cannot look up a box password", error);
      return {Status::Unavailable, {}};
    }
    if (!found) return {Status::NotFound, {}};
    Lookup lookup{Status::Found, found};
    secret_password_free(found);  // wipes the copy before freeing it
    return lookup;
  }

  bool Remove(const std::string& boxId) override {
    GError* error = nullptr;
    secret_password_clear_sync(BoxPasswordSchema(), nullptr, &error, kBoxIdAttribute, boxId.c_str(), nullptr);
    if (error) {
      LogError("cannot remove a box password", error);
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> OpenSecretServiceStore(std::chrono::milliseconds timeout) {
  // A lookup that matches nothing tells whether a service answers on the session bus,
  // without prompting for anything. It is asked with a deadline, on a context of its
  // own: a service that never answers must not hold the program's start.
  struct Probe {
    bool done = false;
    GError* error = nullptr;
    gchar* found = nullptr;
  } probe;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancel = g_cancellable_new();
  secret_password_lookup(
      BoxPasswordSchema(), cancel,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Probe*>(data);
        p->found = secret_password_lookup_finish(result, &p->error);
        p->done = true;
      },
      &probe, kBoxIdAttribute, "\x01probe\x01", nullptr);
  GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(
      deadline,
      [](gpointer data) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(data));
        return G_SOURCE_REMOVE;
      },
      cancel, nullptr);
  g_source_attach(deadline, context);
  while (!probe.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(deadline);
  g_source_unref(deadline);
  const bool late = g_cancellable_is_cancelled(cancel);
  g_object_unref(cancel);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (probe.found) secret_password_free(probe.found);
  if (probe.error) {
    if (late) {
      Platform::Log("Secret Service: no answer within %lld ms\n", static_cast<long long>(timeout.count()));
      g_error_free(probe.error);
    } else {
      LogError("not reachable", probe.error);
    }
    return nullptr;
  }
  return std::make_unique<SecretServiceStore>();
}
