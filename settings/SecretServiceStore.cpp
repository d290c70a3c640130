// Box passwords in the desktop's Secret Service, through libsecret's synchronous calls
// (the store is used on the main thread only).
#include <libsecret/secret.h>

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

  bool Store(const std::string& boxId, const std::string& password) override {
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

std::unique_ptr<CredentialStore> OpenSecretServiceStore() {
  // A lookup that matches nothing tells whether a service answers on the session bus,
  // without prompting for anything.
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(BoxPasswordSchema(), nullptr, &error, kBoxIdAttribute, "\x01probe\x01", nullptr);
  if (found) secret_password_free(found);
  if (error) {
    LogError("not reachable", error);
    return nullptr;
  }
  return std::make_unique<SecretServiceStore>();
}
