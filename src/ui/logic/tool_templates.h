// The templates of the tool windows: finding a meter, the traffic monitor and the advanced
// link settings. FindDialogTemplate finds them beside the program's first four.
#pragma once

#include "ui/logic/dialog_templates.h"

// The template `templateId` (105, 106 or 107); nullptr for any other id.
const DialogTemplate* FindToolTemplate(int templateId);
