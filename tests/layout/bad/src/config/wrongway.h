#pragma once
// The configuration may not know the client: the check must reject this.
#include "client/httpsclient.h"
