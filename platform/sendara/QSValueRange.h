#pragma once

#include <compare>
#include <optional>
#include <string>
#include <type_traits>

// Nil-tolerant comparisons of the framework's values (numbers, dates, quantities): a missing
// value never wins a minimum or maximum against a present one. Quantities compare through
// their `compare` (compatible units only); everything else through <=>.
template <class T> [[nodiscard]] std::weak_ordering _QSUICompare(const T& a, const T& b)
{
    if constexpr (requires { a.compare(b); }) {
        return a.compare(b);
    } else {
        const auto order = a <=> b;
        if (order < 0) {
            return std::weak_ordering::less;
        }
        if (order > 0) {
            return std::weak_ordering::greater;
        }
        return std::weak_ordering::equivalent;
    }
}

template <class T> [[nodiscard]] bool QSUIObjectsAreEqual(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return _QSUICompare(*a, *b) == 0;
}

template <class T> [[nodiscard]] bool QSUIObjectIsSmaller(const std::optional<T>& a, const std::optional<T>& b)
{
    return a && b && _QSUICompare(*a, *b) < 0;
}

template <class T> [[nodiscard]] bool QSUIObjectIsLarger(const std::optional<T>& a, const std::optional<T>& b)
{
    return a && b && _QSUICompare(*a, *b) > 0;
}

template <class T> [[nodiscard]] bool QSUIObjectIsSmallerOrEqual(const std::optional<T>& a, const std::optional<T>& b)
{
    return a && b && _QSUICompare(*a, *b) <= 0;
}

template <class T> [[nodiscard]] bool QSUIObjectIsLargerOrEqual(const std::optional<T>& a, const std::optional<T>& b)
{
    return a && b && _QSUICompare(*a, *b) >= 0;
}

// The smaller of two values; the present one when only one is given.
template <class T> [[nodiscard]] std::optional<T> QSUIObjectMin(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return _QSUICompare(*b, *a) < 0 ? b : a;
}

template <class T> [[nodiscard]] std::optional<T> QSUIObjectMax(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return _QSUICompare(*b, *a) > 0 ? b : a;
}

// A closed range of values whose ends may be missing (an open end). Plain value.
template <class T> class QSValueRange final {
public:
    QSValueRange() = default;
    QSValueRange(std::optional<T> minValue, std::optional<T> maxValue)
        : _minValue(std::move(minValue))
        , _maxValue(std::move(maxValue))
    {
    }

    [[nodiscard]] static QSValueRange valueRangeWithMinValue(std::optional<T> minValue, std::optional<T> maxValue)
    {
        return QSValueRange(std::move(minValue), std::move(maxValue));
    }

    [[nodiscard]] const std::optional<T>& minValue() const { return _minValue; }
    [[nodiscard]] const std::optional<T>& maxValue() const { return _maxValue; }
    void setMinValue(std::optional<T> value) { _minValue = std::move(value); }
    void setMaxValue(std::optional<T> value) { _maxValue = std::move(value); }

    // The smallest range holding both (missing ends do not narrow it).
    [[nodiscard]] QSValueRange unionRange(const QSValueRange& other) const
    {
        return QSValueRange(QSUIObjectMin(_minValue, other._minValue), QSUIObjectMax(_maxValue, other._maxValue));
    }
    // Widens only the minimum with the other range's minimum.
    [[nodiscard]] QSValueRange unionMinValueWithRange(const QSValueRange& other) const
    {
        return QSValueRange(QSUIObjectMin(_minValue, other._minValue), _maxValue);
    }
    // Whether the value lies within the range; a missing end does not limit.
    [[nodiscard]] bool containsValue(const T& value) const
    {
        if (_minValue && _QSUICompare(value, *_minValue) < 0) {
            return false;
        }
        if (_maxValue && _QSUICompare(value, *_maxValue) > 0) {
            return false;
        }
        return true;
    }

    bool operator==(const QSValueRange& other) const
    {
        return QSUIObjectsAreEqual(_minValue, other._minValue) && QSUIObjectsAreEqual(_maxValue, other._maxValue);
    }

private:
    std::optional<T> _minValue;
    std::optional<T> _maxValue;
};

// The largest and smallest present value of a list.
template <class Container> [[nodiscard]] auto QSUIArrayLargestValue(const Container& values)
{
    std::optional<typename Container::value_type::value_type> result;
    for (const auto& value : values) {
        result = QSUIObjectMax(result, value);
    }
    return result;
}

template <class Container> [[nodiscard]] auto QSUIArraySmallestValue(const Container& values)
{
    std::optional<typename Container::value_type::value_type> result;
    for (const auto& value : values) {
        result = QSUIObjectMin(result, value);
    }
    return result;
}

// The same comparisons under their store names.
template <class T> [[nodiscard]] bool QSObjectIsLargerOrEqual(const std::optional<T>& a, const std::optional<T>& b)
{
    return QSUIObjectIsLargerOrEqual(a, b);
}
template <class T> [[nodiscard]] bool QSObjectIsSmallerOrEqual(const std::optional<T>& a, const std::optional<T>& b)
{
    return QSUIObjectIsSmallerOrEqual(a, b);
}
