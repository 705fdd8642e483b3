#pragma once
// Base types of the form library stand-in: objects, exceptions, string lists.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Root of every library object; handlers receive the sender as a TObject*.
class TObject {
public:
    virtual ~TObject() = default;
};

// Base exception class of the library, built from a message text.
class Exception : public TObject {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

// Ordered list of 8-bit strings; subclasses learn of each insertion.
class TStrings : public TObject {
public:
    int Add(std::string text);
    int Count() const { return static_cast<int>(strings_.size()); }
    const std::string& Strings(int index) const { return strings_.at(static_cast<size_t>(index)); }
    const std::string& operator[](int index) const { return Strings(index); }

protected:
    virtual void Inserted(int /*index*/) {}
    void Reserve(size_t count) { strings_.reserve(count); }

private:
    std::vector<std::string> strings_;
};

struct TPoint {
    int x = 0;
    int y = 0;
};

// A mouse click as the platform reports it: the screen point, and the time on the platform's
// message clock (milliseconds, wrapping around).
struct TMouseClick {
    TPoint point;
    std::uint32_t time = 0;
};
