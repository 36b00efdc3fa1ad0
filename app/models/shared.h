#pragma once

#include <memory>
#include <utility>

namespace corvane {

// A value held once and shared by its copies: copying one copies a pointer.
// Read it with -> or *; edit() gives a copy of its own to change.
template <typename T> class Shared {
public:
    Shared() : m_value(empty()) {}
    Shared(T value) : m_value(std::make_shared<T>(std::move(value))) {}

    const T &operator*() const { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    operator const T &() const { return *m_value; }

    // The value, copied first when other holders share it.
    T &edit()
    {
        if (m_value.use_count() != 1)
            m_value = std::make_shared<T>(std::as_const(*m_value));
        return *m_value;
    }

    // The same held value, not merely an equal one.
    bool sharesWith(const Shared &other) const { return m_value == other.m_value; }

    friend bool operator==(const Shared &a, const Shared &b)
    {
        return a.m_value == b.m_value || *a.m_value == *b.m_value;
    }
    friend bool operator==(const Shared &a, const T &b) { return *a.m_value == b; }

private:
    // One default value for every default-made holder; edit() never changes it
    // in place, since this holds it too.
    static const std::shared_ptr<T> &empty()
    {
        static const std::shared_ptr<T> value = std::make_shared<T>();
        return value;
    }

    std::shared_ptr<T> m_value;
};

} // namespace corvane
