// A header of the geometry that reaches up to the driver.
#pragma once
#include "driver/job_driver.hpp"
