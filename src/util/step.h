// One step of a command on its way to the link's outcome: a payload's reader, a check before
// anything is closed or started, the user's answer. A step either ends the link there, with the
// outcome the user is told, or lets it go on. "Applied" is what a whole link comes to once it has
// written; a step that lets the link go on carries no outcome at all, so no caller has to read
// "applied" as "carry on". Step_or<T> goes on with the value the next step needs (the entries
// read, the settings checked), as Status_or<T> carries a value or the cause it could not be made.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "util/outcome.h"

class Step {
 public:
  static Step go_on() { return Step(); }
  Step(Outcome end) : end_(std::move(end)) {}  // NOLINT: an outcome ends the link at this step

  bool stopped() const { return end_.has_value(); }
  // The outcome the link ends with; only for a step that stopped.
  const Outcome& outcome() const { return *end_; }

 private:
  Step() = default;

  std::optional<Outcome> end_;
};

template <typename T>
class Step_or {
 public:
  Step_or(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: the link goes on with it
  Step_or(Outcome end) : state_(std::in_place_index<1>, std::move(end)) {}  // NOLINT: the link ends here

  bool stopped() const { return state_.index() == 1; }
  // The outcome the link ends with; only for a step that stopped.
  const Outcome& outcome() const { return std::get<1>(state_); }

  // The value; only for a step that goes on.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Outcome> state_;
};
