#pragma once
// The application's managed state, one value per type, found by its type.
#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace quorvel::desktop {

class StateRegistry {
  public:
    // Builds the value in place (managed state need not be movable); a second
    // value of the same type is ignored.
    template <class T, class... Args>
    void manage(Args&&... args) {
        states_.try_emplace(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    }

    template <class T>
    T* find() const {
        auto found = states_.find(typeid(T));
        return found == states_.end() ? nullptr : static_cast<T*>(found->second.get());
    }

  private:
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace quorvel::desktop
