// One step of a command on its way to the link's outcome: a payload's reader, a check before
// anything is closed or started, the user's answer. A step either ends the link there, with the
// outcome the user is told, or lets it go on. "Applied" is what a whole link comes to once it has
// written; a step that lets the link go on carries no outcome at all, so no caller has to read
// "applied" as "carry on". Step_or<T> goes on with the value the next step needs (the entries
// read, the settings checked), as Status_or<T> carries a value or the cause it could not be made.
// A reader that refuses its payload ends the step with the typed refusal, which stays readable
// beside the outcome it is worded as.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "util/outcome.h"
#include "util/payload_refusal.h"

namespace Util {

class Step {
 public:
  static Step go_on() { return Step(); }
  Step(Outcome end) : end_(std::move(end)) {}  // NOLINT: an outcome ends the link at this step
  Step(Payload_refusal refusal)                // NOLINT: so does a refused payload
      : end_(refusal_outcome(refusal)), refusal_(refusal) {}

  bool stopped() const { return end_.has_value(); }
  // The outcome the link ends with; only for a step that stopped.
  const Outcome& outcome() const { return *end_; }
  // Why the payload was refused; null unless a reader stopped the link for its payload.
  const Payload_refusal* refusal() const { return refusal_ ? &*refusal_ : nullptr; }

 private:
  Step() = default;

  std::optional<Outcome> end_;
  std::optional<Payload_refusal> refusal_;
};

template <typename T>
class Step_or {
 public:
  Step_or(T value) : state_(std::in_place_index<0>, std::move(value)) {}         // NOLINT: goes on with it
  Step_or(Outcome end) : state_(std::in_place_index<1>, std::move(end)) {}       // NOLINT: ends here
  Step_or(Payload_refusal refusal) : state_(std::in_place_index<1>, refusal) {}  // NOLINT: ends here
  // A step that stopped ends this one the same way (never one that goes on: it has no value).
  Step_or(Step stopped) : state_(std::in_place_index<1>, std::move(stopped)) {  // NOLINT
    assert(std::get<1>(state_).stopped());
  }

  bool stopped() const { return state_.index() == 1; }
  // The outcome the link ends with, and the refused payload behind it; only for a step that stopped.
  const Outcome& outcome() const { return std::get<1>(state_).outcome(); }
  const Payload_refusal* refusal() const { return std::get<1>(state_).refusal(); }

  // The value; only for a step that goes on.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Step> state_;
};

}  // namespace Util
