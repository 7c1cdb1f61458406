#pragma once

// The whole Firebird access layer.
#include "zembra/fb/attachment.hpp"
#include "zembra/fb/error.hpp"
#include "zembra/fb/services.hpp"
#include "zembra/fb/statement.hpp"
#include "zembra/fb/transaction.hpp"
#include "zembra/fb/types.hpp"
