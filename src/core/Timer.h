#pragma once
// The one-second timer of the update cycle, as the cycle sees it: the
// window's QTimer serves, and so does a test's fake.
namespace halvorn {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

}  // namespace halvorn
