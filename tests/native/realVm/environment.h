// The environment the shared JNI tests run against in this binary.
#ifndef NATIVEUTILS_TESTS_ENVIRONMENT_H
#define NATIVEUTILS_TESTS_ENVIRONMENT_H

#include "realVm.h"

using Environment = realvm::RealVm;

#endif
