// The environment the shared JNI tests run against in this binary.
#ifndef NATIVEUTILS_TESTS_ENVIRONMENT_H
#define NATIVEUTILS_TESTS_ENVIRONMENT_H

#include "fakeVm.h"

using Environment = vmFree::FakeVm;

#endif
