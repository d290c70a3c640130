/*
 * Remembers box passwords in a map for one run, and chooses between that map and the Secret
 * Service when a store is opened.
 */
#include "settings/CredentialStore.h"

bool MemoryCredentialStore::Store(const std::string& boxId, const SecretText& password) {
  m_entries[boxId] = password;
  return true;
}

CredentialStore::Lookup MemoryCredentialStore::Find(const std::string& boxId) {
  auto it = m_entries.find(boxId);
  if (it == m_entries.end()) return {Status::NotFound, {}};
  // Hands out a copy, so a later Store or Remove leaves the caller's password unchanged.
  return {Status::Found, it->second};
}

bool MemoryCredentialStore::Remove(const std::string& boxId) {
  m_entries.erase(boxId);
  return true;
}

std::unique_ptr<CredentialStore> OpenCredentialStore() {
  // Waits up to the default three seconds; on null the caller gets a store whose Persistent() is
  // false.
  if (auto store = OpenSecretServiceStore()) return store;
  return std::make_unique<MemoryCredentialStore>();
}
