#include "ui/dialog_templates.h"
