#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "app/wake.h"

// A value shared by reference counting between the interface thread and workers.
// Copying a SharedCell copies the reference, not the value. The only ways in are
// "copy out under the lock" and "change under the lock", so no caller can forget
// the lock or hold it across a wait (`look` and `change` only copy or store). Every change wakes the frame loop so the
// interface shows it at once.
template <typename T>
class SharedCell {
public:
    explicit SharedCell(T value = T{}) : inner_(std::make_shared<Inner>(std::move(value))) {}

    T snapshot() const
    {
        std::lock_guard lock(inner_->mutex);
        return inner_->value;
    }

    // How many hold the cell: its owner and every worker still running with it. A
    // worker lets go as it ends, so a test can tell that it has ended.
    long holders() const { return inner_.use_count(); }

    // Runs `look` on the value under the lock and returns what it returns.
    template <typename Look>
    auto read(Look&& look) const
    {
        std::lock_guard lock(inner_->mutex);
        return look(std::as_const(inner_->value));
    }

    // Runs `change` on the value under the lock and returns what it returns.
    template <typename Change>
    auto update(Change&& change)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Change, T&>>) {
            {
                std::lock_guard lock(inner_->mutex);
                change(inner_->value);
            }
            wake_frame();
        } else {
            auto result = [&] {
                std::lock_guard lock(inner_->mutex);
                return change(inner_->value);
            }();
            wake_frame();
            return result;
        }
    }

private:
    struct Inner {
        explicit Inner(T v) : value(std::move(v)) {}
        std::mutex mutex;
        T value;
    };
    std::shared_ptr<Inner> inner_;
};
