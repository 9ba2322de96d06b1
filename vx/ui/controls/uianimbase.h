// The base of the interface's small animations (damage monitors, skill
// progress and the like): an object that holds only its virtual table. What
// the three operations mean is up to each derived animation.
#pragma once

class UiAnimBase {
public:
    virtual ~UiAnimBase() = default;
    virtual void Operation0() = 0;
    virtual void Operation1() = 0;
    virtual void Operation2() = 0;
};
