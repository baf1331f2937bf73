/*
 * What the two demo programs share: result and device names, checking a
 * library call, the clock and sleeping, Ctrl-C handling, drawing a screen of
 * text lines that is redrawn in place on a terminal, and the library's latest
 * log lines shown on it.
 */
#ifndef KALVO_DEMO_SUPPORT_H
#define KALVO_DEMO_SUPPORT_H

#include <HubraSdk.h>

#include <signal.h>
#include <stdbool.h>
#include <stddef.h>

#define DEMO_SCREEN_SIZE 8192

/* The program's name, put before every message of the calls below. */
void DemoSetName(const char* p_Name);
const char* DemoName(void);

const char* ResultName(SdkResult p_Result);
/* True on success; otherwise prints which call failed and why. */
bool Check(SdkResult p_Result, const char* p_Call);
const char* FamilyName(DeviceFamilyType p_Family);
const char* SideName(Side p_Side);

/* Seconds on the steady clock. */
double Now(void);
/* A signal ends the sleep early, which is what Ctrl-C wants. */
void SleepMilliseconds(long p_Milliseconds);

/* Ctrl-C (or SIGTERM) only sets the flag; the program then stops the way it
   does at the end of its run. DemoBlockStopSignals installs the handler and
   keeps the two signals blocked while the library starts its threads, which
   inherit the mask, so that only the main thread ever handles them;
   DemoUnblockStopSignals lets them in once those threads run. */
extern volatile sig_atomic_t g_StopRequested;
void DemoBlockStopSignals(void);
void DemoUnblockStopSignals(void);

typedef struct Screen
{
    char text[DEMO_SCREEN_SIZE];
    size_t used;
    bool terminal;
} Screen;

/* Empties the screen; a terminal screen clears what is left of each line. */
void ScreenBegin(Screen* p_Screen, bool p_Terminal);
/* Appends one line. */
void AddLine(Screen* p_Screen, const char* p_Format, ...);
/* On a terminal, draws the lines over the previous screen; otherwise prints
   them as one plain frame followed by an empty line. */
void ScreenShow(const Screen* p_Screen);

/* Registers the library's OnLog callback, which keeps the last few log lines
   instead of printing them over the screen; false (with the reason printed)
   when the registration failed. */
bool DemoKeepLogLines(void);
/* Appends the lines kept, under a heading; nothing before the first one. */
void DemoAddLogLines(Screen* p_Screen);

#endif /* KALVO_DEMO_SUPPORT_H */
