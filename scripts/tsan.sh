#!/usr/bin/env bash
# Builds the engine's threaded tests with ThreadSanitizer (build/tsan) and runs
# them: the engine pipeline through the C API (skeletons loaded and unloaded
# while the engine streams), every kind of engine call racing connects and
# disconnects, the coordinator and the user system, the gesture and telemetry
# services, the dongle host library (hot-plug, both revisions, requests and
# acknowledgements), the device service with the HID bridge, the magnetic
# glove line and firmware uploads, the device component API, and the
# host-to-host transport and peers on loopback, the embedded bridge on the
# in-memory USB backend, the calibration service with its calibrators, and
# the component APIs coming and going while their links carry frames and
# requests, the lifetime machine of the engine and the components, and calls
# from inside the library and the requests that wait for its threads, refused
# only where their wait could not end; and the table of the ways the process
# ends while connected (ExitWhileConnected), the ways another thread of the
# application is inside a call at that moment among them; the starts that
# return while a callback waits for the starting thread, the requests to a net
# device that end at their time limit, the marks on every callback, and a
# fork while the library runs; and the library's lock type.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build/tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_THREAD_SANITIZER=ON \
  -DKALVO_BUILD_TESTS=ON
cmake --build build/tsan --parallel "$jobs" --target KalvoBaseTests KalvoSdkTests HubraEngineTests KalvoEmbeddedTests HubraDevicesTests HubraNetworkTests ExitWhileConnected

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Extra arguments go to every gtest executable (for example
# --gtest_filter=EnginePipeline*).
build/tsan/tests/KalvoBaseTests --gtest_filter='Lifetime*:*LockLines*:HeldLockCheck*' "$@"
build/tsan/tests/KalvoSdkTests --gtest_filter='CallsFromInsideTheLibrary*:EveryGuardedCall*:EnginePipeline*:EngineRace*:EngineLifecycleEdges*:*WithAFailingStart*:DevicesComponent*:FirmwareThroughCApi*:CalibrationComponent*:ComponentCycles*:ComponentShutDownRace*:*WithoutMemory*:InterHubraShutDown*:InterHubraRecording*:InterHubraRequestEnds*:CalibrationCallbackCalls*:*StartUnderTheApplicationsLock*:EveryCallbackMarked*:*ForkWhile*' "$@"
build/tsan/tests/HubraEngineTests \
  --gtest_filter='CommandQueue*:CommandHandlers*:Service*:Coordinator*:LandscapeAssembler*:AutoAssignment*:StoredUsers*:User*:RunningEngineCallbacks*:EngineServices*:GestureService*:GesturesThroughTheEngine*:Telemetry*:Calibration*:CaptureGloveCalibrators*:OnGloveCalibrators*:Hook*:ComponentHub*:HubWithNetDevice*:EmbeddedLibraryInTheEngine*' "$@"
build/tsan/tests/KalvoEmbeddedTests \
  --gtest_filter='DongleManager*:DongleRequests*:KalvoApiLifecycle*:KalvoApiOnFake*:KalvoCommands*:LegacyDongle*:KalvoExitWhileACallback*:KalvoLifecycleRace*:SystemFailureLines*:ReceiveQueue*:ReceiveThreadStart*:LifecycleFromCallbacks*:DongleCallbacksMarked*' "$@"
build/tsan/tests/HubraDevicesTests \
  --gtest_filter='HIDAPIBridge*:HIDThroughDeviceService*:BLEBridge*:VeldraGlove*:VeldraService*:FirmwareUpdateSequence*:EmbeddedBridge*:DeviceServiceGloveDataSinks*:MakerVendorId*' "$@"
build/tsan/tests/HubraNetworkTests \
  --gtest_filter='TransportPeer*:TransportGuards*:HandOffMutex*:Outbox*:PublishedConnections*:NamedCalls*:InterHubraLoopback*:InterHubraPeer*:AsyncRPCCall*' "$@"
# The process-end table: child processes, each checked for exit status 0, no
# ThreadSanitizer report and a bounded end (it takes no gtest arguments).
build/tsan/tests/ExitWhileConnected --runs 3 --parallel 2
build/tsan/tests/ExitWhileConnected --racing --runs 4 --parallel 2
