#include "autodetect/cautocomm.h"
