#pragma once

// Every device command.
#include "HubraLite/Devices/Command/BaseDeviceCommand.h"
#include "HubraLite/Devices/Command/FirmwareCommands.h"
#include "HubraLite/Devices/Command/GloveCommands.h"
#include "HubraLite/Devices/Command/PairingCommands.h"
