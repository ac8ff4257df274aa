#pragma once

#include <QObject>

#include <functional>

namespace TestRegistry {
using Factory = std::function<QObject*()>;
int add(const char* name, Factory factory);
// Runs the class named by argv[1], or every registered class when none is named.
int run(int argc, char** argv);
} // namespace TestRegistry

// Registers a Qt Test class of this file; CMake finds the name on the line and makes it a test.
#define GF_TEST(Class)                                                                                       \
    static const int gf_registered_##Class = TestRegistry::add(#Class, [] { return new Class; });
