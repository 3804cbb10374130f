#include <gtest/gtest.h>
#include "core/json/json.hpp"
