#pragma once

class Semaphore;

// The base of every command for an ActiveObject. Derived types carry the payload.
class ActiveMessage {
public:
    virtual ~ActiveMessage() = default;

    void setReplySemaphore(Semaphore* semaphore) { replySemaphore = semaphore; }
    Semaphore* getReplySemaphore() const { return replySemaphore; }

private:
    // The sender's, while it waits in ActiveObject::send; not owned.
    Semaphore* replySemaphore = nullptr;
};
