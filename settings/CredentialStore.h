#pragma once
// Where the remembered box passwords live between runs: one entry per box ID.
// The desktop's Secret Service (GNOME Keyring, KWallet) through libsecret; where none
// answers, an in-memory store that forgets everything when the program ends.
// Passwords pass through here only, in secret pages; nothing in this module logs or
// writes one.
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "Platform/SecretText.h"

class CredentialStore {
 public:
  enum class Status {
    Found,
    NotFound,
    Unavailable,  // the store could not be asked (no service, locked, refused)
  };
  struct Lookup {
    Status status = Status::NotFound;
    SecretText password;  // set when Found
  };

  virtual ~CredentialStore() = default;
  // True when what is stored survives the end of the program.
  virtual bool Persistent() const = 0;
  // Stores (or replaces) the password of a box. False when the store refused it.
  virtual bool Store(const std::string& boxId, const SecretText& password) = 0;
  virtual Lookup Find(const std::string& boxId) = 0;
  // Forgets the password of a box; true also when there was none.
  virtual bool Remove(const std::string& boxId) = 0;
};

// Keeps passwords for this run only.
class MemoryCredentialStore : public CredentialStore {
 public:
  bool Persistent() const override { return false; }
  bool Store(const std::string& boxId, const SecretText& password) override;
  Lookup Find(const std::string& boxId) override;
  bool Remove(const std::string& boxId) override;

 private:
  std::map<std::string, SecretText> m_entries;
};

// The Secret Service on the session bus, with an item schema of our own
// ("org.zarnex.BoxPassword", attribute "box-id"). nullptr when no service answers
// within timeout.
std::unique_ptr<CredentialStore> OpenSecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(3));

// The Secret Service when it answers, else a MemoryCredentialStore.
std::unique_ptr<CredentialStore> OpenCredentialStore();
