#pragma once
// The process-wide notification centre: named notifications that carry one int under
// one user-info key, delivered to observers on the main thread in posting order.
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace Platform {

class NotificationCenter {
 public:
  // Called with the notification's user-info key and value.
  using Observer = std::function<void(const std::string& key, int value)>;
  using Token = int;

  static NotificationCenter& Instance();

  // Registers an observer for one notification name; keep the token to remove it.
  Token AddObserver(const std::string& name, Observer observer);
  void RemoveObserver(Token token);
  void RemoveAllObservers();

  // Delivers now, on the calling thread (which must be the main thread).
  void Post(const std::string& name, const std::string& key, int value);
  // From any thread: hands the notification to the main thread without waiting.
  void PostOnMainThread(const std::string& name, const std::string& key, int value);

 private:
  struct Entry {
    std::string name;
    Observer observer;
  };
  std::mutex m_mutex;
  std::map<Token, Entry> m_observers;
  Token m_nextToken = 1;
};

}  // namespace Platform
