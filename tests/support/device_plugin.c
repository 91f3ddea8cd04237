/* A plug-in with the renderer's optional entry points, for the device-loss tests: each call is
   counted where the test can read it. */
int deviceLostCalls = 0;
int deviceResetCalls = 0;

void DeviceLost(void) {
  ++deviceLostCalls;
}

void DeviceReset(void) {
  ++deviceResetCalls;
}
