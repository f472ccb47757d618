#pragma once
// Placing the window on the display, the same on every system.

namespace kestrava::platform {

// Where a length starts when centred in `space`: half the room left over, rounded down also when
// the length does not fit and the room is negative.
constexpr int centred(int space, int length) {
  const int room = space - length;
  return room >= 0 ? room / 2 : -((1 - room) / 2);
}

}  // namespace kestrava::platform
