#pragma once
// Input controls of a recipe: named parameters that a front end can show as
// a check box or a slider. Values are kept as given (a slider's value is not
// clamped to its range). A mix engine's expression context turns them into
// parameters of the same names (registerRecipeParams).
#include <string>

class MyControl {
public:
    explicit MyControl(std::wstring param) : param(std::move(param)) {}
    MyControl(const MyControl&) = delete;
    MyControl& operator=(const MyControl&) = delete;
    virtual ~MyControl();
    // 1 check box, 2 slider.
    virtual int getType() const = 0;

    std::wstring param;
};

class CheckboxControl : public MyControl {
public:
    CheckboxControl(std::wstring param, std::wstring label, bool value)
        : MyControl(std::move(param)), value(value), label(std::move(label)) {}
    int getType() const override { return 1; }

    bool value;
    std::wstring label;
};

class SliderControl : public MyControl {
public:
    SliderControl(std::wstring param, std::wstring label, std::wstring minLabel, std::wstring maxLabel, double min,
                  double max, double value)
        : MyControl(std::move(param)),
          label(std::move(label)),
          minLabel(std::move(minLabel)),
          maxLabel(std::move(maxLabel)),
          min(min),
          max(max),
          value(value) {}
    int getType() const override { return 2; }

    std::wstring label, minLabel, maxLabel;
    double min, max, value;
};

// Installs the expression language's hook by which a context reads a
// recipe's controls: a check box as 1.0 or 0.0, a slider as its value.
void registerRecipeParams();
