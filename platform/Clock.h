// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's UTC clock, as a day count with fractional day from
// 1899-12-30 00:00 UTC (the program's instant type).

namespace kestrava {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double NowUtc() const = 0;
};

// Test fake: a fixed instant.
class TFixedClock : public Clock {
public:
    explicit TFixedClock(double instant) : instant_(instant) {}
    double NowUtc() const override { return instant_; }
    void Set(double instant) { instant_ = instant; }

private:
    double instant_;
};

} // namespace kestrava
