#pragma once

#include <memory>
#include <utility>

namespace orvant {

// The completion handler of an owner's one outstanding operation (a read, a write, a handshake, an accept).
// Asio destroys a handler without running it only when the operation's context is shut down with it
// outstanding; the handler then calls the owner's `abandoned`, which ends what waits on the operation as
// cancelled, so that whoever waits (and holds the owner) is let go instead of keeping it alive for ever.
template <class Owner, void (Owner::*abandoned)(), class Completed> class AbandonableCompletion {
public:
    AbandonableCompletion(std::shared_ptr<Owner> owner, Completed completed)
        : owner_(std::move(owner))
        , completed_(std::move(completed)) {}
    AbandonableCompletion(AbandonableCompletion&&) noexcept = default;
    AbandonableCompletion(const AbandonableCompletion&) = delete;
    AbandonableCompletion& operator=(const AbandonableCompletion&) = delete;
    AbandonableCompletion& operator=(AbandonableCompletion&&) = delete;
    ~AbandonableCompletion() {
        if (owner_)
            (owner_.get()->*abandoned)();
    }

    template <class... Results> void operator()(Results&&... results) {
        const std::shared_ptr<Owner> owner = std::move(owner_);
        completed_(*owner, std::forward<Results>(results)...);
    }

private:
    std::shared_ptr<Owner> owner_;
    Completed completed_;
};

// `completed(owner, results...)` when the operation ends, `owner.*abandoned()` when it never will.
template <auto abandoned, class Owner, class Completed>
auto abandonableCompletion(std::shared_ptr<Owner> owner, Completed completed) {
    return AbandonableCompletion<Owner, abandoned, Completed>(std::move(owner), std::move(completed));
}

} // namespace orvant
