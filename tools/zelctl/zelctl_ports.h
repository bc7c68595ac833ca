// zelctl ports: the serial devices of this system (platform/com_port.h), the COM names and by-id
// links that lead to each, and whether this user may open it.
#pragma once

// Prints the list: a table, or with `json` one JSON array. Exit status 0.
int RunPorts(bool json);
