// The records are header-only; this unit keeps the library a real target that others link.
#include "rename/records/records.hpp"
