/*
 * Keeps observers in a map under a mutex and hands a posted name, key and value to those whose
 * name matches. Post does this on the calling thread, while PostOnMainThread puts the same call on
 * the MainQueue. Handlers run with the mutex released, so they may call back into the centre.
 */
#include "Platform/NotificationCenter.h"

#include <vector>

#include "Platform/MainQueue.h"

namespace Platform {

NotificationCenter& NotificationCenter::Instance() {
  static NotificationCenter centre;
  return centre;
}

NotificationCenter::Token NotificationCenter::AddObserver(const std::string& name, Observer observer) {
  std::lock_guard lock(m_mutex);
  Token token = m_nextToken++;
  m_observers.emplace(token, Entry{name, std::move(observer)});
  return token;
}

void NotificationCenter::RemoveObserver(Token token) {
  std::lock_guard lock(m_mutex);
  m_observers.erase(token);
}

void NotificationCenter::RemoveAllObservers() {
  std::lock_guard lock(m_mutex);
  m_observers.clear();
}

void NotificationCenter::Post(const std::string& name, const std::string& key, int value) {
  // Copy the matching observers so that a handler may add or remove observers.
  std::vector<Observer> targets;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [token, entry] : m_observers) {
      if (entry.name == name) targets.push_back(entry.observer);
    }
  }
  // Tokens rise and the map is sorted by token, so observers run in the order they were added. One
  // removed by an earlier handler in this loop is still called, from the copy.
  for (const auto& observer : targets) observer(key, value);
}

void NotificationCenter::PostOnMainThread(const std::string& name, const std::string& key, int value) {
  // The lambda owns copies of both strings, since the caller's may be gone when the queue runs it.
  MainQueue::Instance().Post([this, name, key, value] { Post(name, key, value); });
}

}  // namespace Platform
