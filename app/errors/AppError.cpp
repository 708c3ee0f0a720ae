#include "errors/AppError.h"
