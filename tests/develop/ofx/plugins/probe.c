/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The host tests' plug-in binary: up to eight image-effect plug-ins that a test configures, each
 * running a script of steps per action and recording every action and suite call with the host's
 * answers.
 *
 * Control (probe_control, one line per call):
 *   "reset"                          no plug-ins, empty record
 *   "plugin <identifier> <major> <minor>"
 *   "on <action> <step> [args...]"   a step for the last plug-in, run when the action arrives
 *   "release"                        lets every "block" step go on
 *   "no-sethost" | "no-entry"        the last plug-in's record loses its setHost / mainEntry
 * The record (probe_record) is text, one event per line, each beginning with the plug-in's
 * identifier. Steps:
 *   return <status>                  the action's answer (default 0)
 *   get|set <type> <name> <index> [value]   on the action's handle (type: int double string pointer)
 *   host <type> <name>               every value of a host property
 *   param <name> <type> <value>      paramSetValue on the instance's parameter
 *   param-same                       sets the parameter the change arguments name to its value + 1
 *   param-next                       for "<prefix><k>" in the change arguments sets <prefix><k+1>
 *   instance-data                    sets OfxPropInstanceData to a non-null pointer
 *   dialog <n>                       RequestDialog with the user data n
 *   thread-dialog <n>                the same from a thread of the plug-in's own, joined
 *   multithread <n> [dialog] [crash] multiThread with n threads; index 1 asks for dialog `dialog`
 *                                    (0: none) and, given "crash", then crashes
 *   crash | abort                    a write into the unmapped first page, or abort()
 *   block                            waits for "release"
 *   clip <name>                      clipDefine on the handle
 *   define <type> <name>             paramDefine on the handle's parameter set
 *   pset <param> <type> <prop> <index> <value>   a property of a parameter (type: int double string)
 *   pget <param>                     records the parameter's value, read as one double
 *   clipint <clip> <prop>            records an int property of a clip
 *   copy-probe                       records the Source image's bounds, row bytes and the red of
 *                                    its pixels (0, 0) and (0, 1), and copies Source into Output
 *   fill <value>                     writes the value into every channel of the Output image
 * Plain C, so it shows that the interface header is C. */
#define _GNU_SOURCE /* gettid */
#include "develop/ofx/ofx_abi.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#define PROBE_EXPORT __attribute__((visibility("default")))
#define MAX_PLUGINS 8
#define MAX_STEPS 96
#define MAX_ARGS 6
#define TEXT 128

typedef struct Step {
  char action[TEXT];
  char op[TEXT];
  char args[MAX_ARGS][TEXT];
  int argc;
} Step;

typedef struct Probe {
  OfxPlugin record;
  char identifier[TEXT];
  Step steps[MAX_STEPS];
  int stepCount;
} Probe;

static Probe probes[MAX_PLUGINS];
static int probeCount;

static OfxHost* host;
static const OfxPropertySuiteV1* propSuite;
static const OfxParameterSuiteV1* paramSuite;
static const OfxImageEffectSuiteV1* effectSuite;
static const OfxMultiThreadSuiteV1* threadSuite;
static const OfxDialogSuiteV1* dialogSuite;

static pthread_mutex_t recordLock = PTHREAD_MUTEX_INITIALIZER;
static char* recordText;
static size_t recordLength, recordCapacity;
static char* snapshot;

static pthread_mutex_t blockLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t blockCond = PTHREAD_COND_INITIALIZER;
static int released;

static int instanceData = 1;

/* ---- The record */

static void recordLine(const Probe* p, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void recordLine(const Probe* p, const char* format, ...) {
  char line[1024];
  int n = snprintf(line, sizeof line, "%s ", p->identifier);
  va_list args;
  va_start(args, format);
  vsnprintf(line + n, sizeof line - (size_t)n - 1, format, args);
  va_end(args);
  strcat(line, "\n");
  size_t length = strlen(line);
  pthread_mutex_lock(&recordLock);
  if (recordLength + length + 1 > recordCapacity) {
    size_t capacity = recordCapacity ? recordCapacity * 2 : 4096;
    while (capacity < recordLength + length + 1) capacity *= 2;
    char* grown = realloc(recordText, capacity);
    if (grown) {
      recordText = grown;
      recordCapacity = capacity;
    }
  }
  if (recordLength + length + 1 <= recordCapacity) {
    memcpy(recordText + recordLength, line, length + 1);
    recordLength += length;
  }
  pthread_mutex_unlock(&recordLock);
}

/* ---- Suites */

static void fetchAll(const Probe* p, int record) {
  static const struct {
    const char* name;
    int version;
  } wanted[] = {
      {kOfxPropertySuite, 1},
      {kOfxParameterSuite, 1},
      {kOfxParametricParameterSuite, 1},
      {kOfxImageEffectSuite, 1},
      {kOfxMemorySuite, 1},
      {kOfxMultiThreadSuite, 1},
      {kOfxMessageSuite, 1},
      {kOfxMessageSuite, 2},
      {kOfxProgressSuite, 1},
      {kOfxProgressSuite, 2},
      {kOfxTimeLineSuite, 1},
      {kOfxDialogSuite, 1},
      {kOfxMessageSuite, 3},
      {kOfxImageEffectSuite, 2},
      {"ofxpropertysuite", 1},
      {"", 1},
      {NULL, 1},
      {kOfxInteractSuite, 1},
      {kOfxOpenGLRenderSuite, 1},
  };
  if (!host || !host->fetchSuite) return;
  propSuite = host->fetchSuite(host->host, kOfxPropertySuite, 1);
  paramSuite = host->fetchSuite(host->host, kOfxParameterSuite, 1);
  effectSuite = host->fetchSuite(host->host, kOfxImageEffectSuite, 1);
  threadSuite = host->fetchSuite(host->host, kOfxMultiThreadSuite, 1);
  dialogSuite = host->fetchSuite(host->host, kOfxDialogSuite, 1);
  if (!record) return;
  for (size_t i = 0; i < sizeof wanted / sizeof wanted[0]; ++i) {
    const void* table = host->fetchSuite(host->host, wanted[i].name, wanted[i].version);
    recordLine(p, "fetch %s v%d %s", wanted[i].name ? wanted[i].name : "(null)", wanted[i].version,
               table ? "ok" : "null");
  }
}

/* The effect's own property set (its handle, through the suite as a plug-in would get it). */
static OfxPropertySetHandle effectProps(const void* handle) {
  OfxPropertySetHandle props = NULL;
  if (effectSuite && handle) effectSuite->getPropertySet((OfxImageEffectHandle)handle, &props);
  return props;
}

static OfxParamHandle findParam(const void* handle, const char* name, OfxStatus* status) {
  OfxParamSetHandle set = NULL;
  OfxParamHandle param = NULL;
  *status = kOfxStatErrBadHandle;
  if (!effectSuite || !paramSuite || !handle) return NULL;
  effectSuite->getParamSet((OfxImageEffectHandle)handle, &set);
  *status = paramSuite->paramGetHandle(set, name, &param, NULL);
  return param;
}

/* The parameter named by change arguments, when they name one. */
static int changedName(OfxPropertySetHandle inArgs, char* name) {
  int dimension = 0;
  char* value = NULL;
  name[0] = '\0';
  if (!inArgs || !propSuite) return 0;
  propSuite->propGetDimension(inArgs, kOfxPropName, &dimension);
  if (dimension < 1) return 0;
  propSuite->propGetString(inArgs, kOfxPropName, 0, &value);
  snprintf(name, TEXT, "%s", value ? value : "");
  return name[0] != '\0';
}

static void formatValue(const char* type, OfxPropertySetHandle props, const char* name, int index, char* out,
                        OfxStatus* status) {
  if (strcmp(type, "int") == 0) {
    int v = -12345;
    *status = propSuite->propGetInt(props, name, index, &v);
    snprintf(out, TEXT, "%d", v);
  } else if (strcmp(type, "double") == 0) {
    double v = -12345;
    *status = propSuite->propGetDouble(props, name, index, &v);
    snprintf(out, TEXT, "%g", v);
  } else if (strcmp(type, "string") == 0) {
    char* v = NULL;
    *status = propSuite->propGetString(props, name, index, &v);
    snprintf(out, TEXT, "%s", v ? v : "(null)");
  } else {
    void* v = (void*)1;
    *status = propSuite->propGetPointer(props, name, index, &v);
    snprintf(out, TEXT, "%s", v ? "ptr" : "null");
  }
}

/* ---- Threads */

typedef struct ThreadJob {
  const Probe* probe;
  pthread_t caller;
  int callerNice;
  long dialog;
  int crash;
} ThreadJob;

static void crashHere(void) {
  /* The first page is never mapped; not null, so that the sanitizers let the write happen. */
  int* volatile nowhere = (int*)(uintptr_t)16;
  *nowhere = 1;
}

static void threadFunction(unsigned int index, unsigned int count, void* customArg) {
  const ThreadJob* job = customArg;
  unsigned int reported = 9999;
  threadSuite->multiThreadIndex(&reported);
  const int spawned = threadSuite->multiThreadIsSpawnedThread();
  const int onCaller = pthread_equal(pthread_self(), job->caller) != 0;
  const int nice = getpriority(PRIO_PROCESS, (id_t)gettid());
  recordLine(job->probe, "mt index=%u count=%u tindex=%u spawned=%d caller=%d nice=%+d", index, count,
             reported, spawned, onCaller, nice - job->callerNice);
  if (index == 1 && job->dialog) {
    const OfxStatus status = dialogSuite->RequestDialog((void*)(intptr_t)job->dialog);
    recordLine(job->probe, "dialog %ld stat=%d (from a worker)", job->dialog, status);
  }
  if (index == 1 && job->crash) crashHere();
}

static void* ownThreadDialog(void* userData) {
  dialogSuite->RequestDialog(userData);
  return NULL;
}

/* ---- Images */

static OfxPropertySetHandle clipImage(const void* handle, const char* name) {
  OfxImageClipHandle clip = NULL;
  OfxPropertySetHandle image = NULL;
  if (effectSuite->clipGetHandle((OfxImageEffectHandle)handle, name, &clip, NULL) != kOfxStatOK) return NULL;
  if (effectSuite->clipGetImage(clip, 0.0, NULL, &image) != kOfxStatOK) return NULL;
  return image;
}

/* Pixel (x, y) of an image as the standard locates it: from its data, bounds and row bytes. */
static float* pixelAt(OfxPropertySetHandle image, int x, int y) {
  void* data = NULL;
  int bounds[4] = {0, 0, 0, 0};
  int rowBytes = 0;
  propSuite->propGetPointer(image, kOfxImagePropData, 0, &data);
  propSuite->propGetIntN(image, kOfxImagePropBounds, 4, bounds);
  propSuite->propGetInt(image, kOfxImagePropRowBytes, 0, &rowBytes);
  if (!data || x < bounds[0] || x >= bounds[2] || y < bounds[1] || y >= bounds[3]) return NULL;
  return (float*)((char*)data + (ptrdiff_t)(y - bounds[1]) * rowBytes) + (ptrdiff_t)(x - bounds[0]) * 4;
}

static void copyProbe(const Probe* p, const void* handle) {
  OfxPropertySetHandle source = clipImage(handle, kOfxImageEffectSimpleSourceClipName);
  OfxPropertySetHandle output = clipImage(handle, kOfxImageEffectOutputClipName);
  if (!source || !output) {
    recordLine(p, "copy-probe no images");
    return;
  }
  int bounds[4] = {0, 0, 0, 0};
  int rowBytes = 0;
  propSuite->propGetIntN(source, kOfxImagePropBounds, 4, bounds);
  propSuite->propGetInt(source, kOfxImagePropRowBytes, 0, &rowBytes);
  const float* row0 = pixelAt(source, 0, 0);
  const float* row1 = pixelAt(source, 0, 1);
  recordLine(p, "copy-probe bounds=%d,%d,%d,%d rowbytes=%d row0=%g row1=%g", bounds[0], bounds[1], bounds[2],
             bounds[3], rowBytes, row0 ? row0[0] : -1.0, row1 ? row1[0] : -1.0);
  for (int y = bounds[1]; y < bounds[3]; ++y) {
    float* from = pixelAt(source, bounds[0], y);
    float* to = pixelAt(output, bounds[0], y);
    if (from && to) memcpy(to, from, (size_t)(bounds[2] - bounds[0]) * 16);
  }
}

/* ---- Steps */

static OfxStatus runStep(const Probe* p, const Step* s, const void* handle, OfxPropertySetHandle inArgs,
                         OfxStatus answer) {
  const char* op = s->op;
  char text[TEXT];
  OfxStatus status = kOfxStatOK;
  if (strcmp(op, "return") == 0) return atoi(s->args[0]);
  if (strcmp(op, "get") == 0) {
    formatValue(s->args[0], effectProps(handle), s->args[1], atoi(s->args[2]), text, &status);
    recordLine(p, "get %s[%s] = %s stat=%d", s->args[1], s->args[2], text, status);
  } else if (strcmp(op, "set") == 0) {
    OfxPropertySetHandle props = effectProps(handle);
    const int index = atoi(s->args[2]);
    if (strcmp(s->args[0], "int") == 0)
      status = propSuite->propSetInt(props, s->args[1], index, atoi(s->args[3]));
    else if (strcmp(s->args[0], "double") == 0)
      status = propSuite->propSetDouble(props, s->args[1], index, atof(s->args[3]));
    else
      status = propSuite->propSetString(props, s->args[1], index, s->args[3]);
    recordLine(p, "set %s[%d] stat=%d", s->args[1], index, status);
  } else if (strcmp(op, "host") == 0) {
    int dimension = -1;
    char values[1024] = "";
    /* stat is the first status that is not OK: the dimension's, else a value's. */
    OfxStatus worst = propSuite->propGetDimension(host->host, s->args[1], &dimension);
    for (int i = 0; i < dimension; ++i) {
      formatValue(s->args[0], host->host, s->args[1], i, text, &status);
      if (worst == kOfxStatOK) worst = status;
      if (i) strncat(values, "|", sizeof values - strlen(values) - 1);
      strncat(values, text, sizeof values - strlen(values) - 1);
    }
    recordLine(p, "host %s dim=%d values=%s stat=%d", s->args[1], dimension, values, worst);
  } else if (strcmp(op, "param") == 0) {
    OfxParamHandle param = findParam(handle, s->args[0], &status);
    if (param) {
      if (strcmp(s->args[1], "int") == 0)
        status = paramSuite->paramSetValue(param, atoi(s->args[2]));
      else if (strcmp(s->args[1], "string") == 0)
        status = paramSuite->paramSetValue(param, s->args[2]);
      else
        status = paramSuite->paramSetValue(param, atof(s->args[2]));
    }
    recordLine(p, "param %s stat=%d", s->args[0], status);
  } else if (strcmp(op, "param-same") == 0 || strcmp(op, "param-next") == 0) {
    char name[TEXT];
    if (!changedName(inArgs, name)) return answer;
    if (strcmp(op, "param-next") == 0) {
      size_t digits = strlen(name);
      while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
      const int k = atoi(name + digits);
      snprintf(name + digits, TEXT - digits, "%d", k + 1);
    }
    OfxParamHandle param = findParam(handle, name, &status);
    if (param) {
      double value = 0;
      paramSuite->paramGetValue(param, &value);
      status = paramSuite->paramSetValue(param, value + 1.0);
    }
    recordLine(p, "%s %s stat=%d", op, name, status);
  } else if (strcmp(op, "instance-data") == 0) {
    status = propSuite->propSetPointer(effectProps(handle), kOfxPropInstanceData, 0, &instanceData);
    recordLine(p, "instance-data stat=%d", status);
  } else if (strcmp(op, "dialog") == 0) {
    status = dialogSuite->RequestDialog((void*)(intptr_t)atol(s->args[0]));
    recordLine(p, "dialog %s stat=%d", s->args[0], status);
  } else if (strcmp(op, "thread-dialog") == 0) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, ownThreadDialog, (void*)(intptr_t)atol(s->args[0])) == 0)
      pthread_join(thread, NULL);
    recordLine(p, "thread-dialog %s", s->args[0]);
  } else if (strcmp(op, "multithread") == 0) {
    ThreadJob job = {p, pthread_self(), getpriority(PRIO_PROCESS, (id_t)gettid()),
                     s->argc > 1 ? atol(s->args[1]) : 0, s->argc > 2 && strcmp(s->args[2], "crash") == 0};
    unsigned int cpus = 0;
    threadSuite->multiThreadNumCPUs(&cpus);
    status = threadSuite->multiThread(threadFunction, (unsigned)strtoul(s->args[0], NULL, 10), &job);
    recordLine(p, "multithread %s stat=%d cpus=%u", s->args[0], status, cpus);
  } else if (strcmp(op, "clip") == 0) {
    OfxPropertySetHandle props = NULL;
    status = effectSuite->clipDefine((OfxImageEffectHandle)handle, s->args[0], &props);
    recordLine(p, "clip %s stat=%d", s->args[0], status);
  } else if (strcmp(op, "define") == 0) {
    OfxParamSetHandle set = NULL;
    OfxPropertySetHandle props = NULL;
    effectSuite->getParamSet((OfxImageEffectHandle)handle, &set);
    status = paramSuite->paramDefine(set, s->args[0], s->args[1], &props);
    recordLine(p, "define %s stat=%d", s->args[1], status);
  } else if (strcmp(op, "pset") == 0) {
    OfxParamHandle param = findParam(handle, s->args[0], &status);
    OfxPropertySetHandle props = NULL;
    if (param) status = paramSuite->paramGetPropertySet(param, &props);
    if (props) {
      const int index = atoi(s->args[3]);
      if (strcmp(s->args[1], "int") == 0)
        status = propSuite->propSetInt(props, s->args[2], index, atoi(s->args[4]));
      else if (strcmp(s->args[1], "double") == 0)
        status = propSuite->propSetDouble(props, s->args[2], index, atof(s->args[4]));
      else
        status = propSuite->propSetString(props, s->args[2], index, s->args[4]);
    }
    if (status != kOfxStatOK) recordLine(p, "pset %s %s stat=%d", s->args[0], s->args[2], status);
  } else if (strcmp(op, "pget") == 0) {
    OfxParamHandle param = findParam(handle, s->args[0], &status);
    double value = -12345;
    if (param) status = paramSuite->paramGetValue(param, &value);
    recordLine(p, "pget %s = %g stat=%d", s->args[0], value, status);
  } else if (strcmp(op, "clipint") == 0) {
    OfxImageClipHandle clip = NULL;
    OfxPropertySetHandle props = NULL;
    int value = -12345;
    status = effectSuite->clipGetHandle((OfxImageEffectHandle)handle, s->args[0], &clip, &props);
    if (props) status = propSuite->propGetInt(props, s->args[1], 0, &value);
    recordLine(p, "clipint %s %s = %d stat=%d", s->args[0], s->args[1], value, status);
  } else if (strcmp(op, "copy-probe") == 0) {
    copyProbe(p, handle);
  } else if (strcmp(op, "fill") == 0) {
    OfxPropertySetHandle output = clipImage(handle, kOfxImageEffectOutputClipName);
    int bounds[4] = {0, 0, 0, 0};
    if (output) propSuite->propGetIntN(output, kOfxImagePropBounds, 4, bounds);
    for (int y = bounds[1]; y < bounds[3]; ++y)
      for (int x = bounds[0]; x < bounds[2]; ++x) {
        float* px = pixelAt(output, x, y);
        for (int c = 0; c < 4; ++c) px[c] = (float)atof(s->args[0]);
      }
  } else if (strcmp(op, "crash") == 0) {
    crashHere();
  } else if (strcmp(op, "abort") == 0) {
    abort();
  } else if (strcmp(op, "block") == 0) {
    recordLine(p, "blocked");
    pthread_mutex_lock(&blockLock);
    while (!released) pthread_cond_wait(&blockCond, &blockLock);
    pthread_mutex_unlock(&blockLock);
    recordLine(p, "released");
  }
  return answer;
}

static OfxStatus dispatch(int which, const char* action, const void* handle, OfxPropertySetHandle inArgs,
                          OfxPropertySetHandle outArgs) {
  (void)outArgs;
  const Probe* p = &probes[which];
  const int isLoad = action && strcmp(action, kOfxActionLoad) == 0;
  if (isLoad || !propSuite) fetchAll(p, isLoad);
  char name[TEXT];
  const int named = changedName(inArgs, name);
  if (action && strcmp(action, kOfxActionDialog) == 0) {
    recordLine(p, "action %s handle=%ld", action, (long)(intptr_t)handle);
  } else if (named) {
    char* reason = NULL;
    propSuite->propGetString(inArgs, kOfxPropChangeReason, 0, &reason);
    recordLine(p, "action %s param=%s reason=%s", action ? action : "(null)", name, reason ? reason : "");
  } else {
    recordLine(p, "action %s", action ? action : "(null)");
  }
  OfxStatus answer = kOfxStatOK;
  for (int i = 0; i < p->stepCount; ++i)
    if (action && strcmp(p->steps[i].action, action) == 0)
      answer = runStep(p, &p->steps[i], handle, inArgs, answer);
  return answer;
}

/* One entry point and one setHost per plug-in slot: the record carries no plug-in index. */
#define PROBE_SLOT(k)                                                                                        \
  static OfxStatus entry##k(const char* action, const void* handle, OfxPropertySetHandle inArgs,             \
                            OfxPropertySetHandle outArgs) {                                                  \
    return dispatch(k, action, handle, inArgs, outArgs);                                                     \
  }                                                                                                          \
  static void setHost##k(OfxHost* h) {                                                                       \
    host = h;                                                                                                \
    recordLine(&probes[k], "setHost");                                                                       \
  }
PROBE_SLOT(0)
PROBE_SLOT(1)
PROBE_SLOT(2)
PROBE_SLOT(3)
PROBE_SLOT(4)
PROBE_SLOT(5)
PROBE_SLOT(6)
PROBE_SLOT(7)

static OfxPluginEntryPoint* const entries[MAX_PLUGINS] = {entry0, entry1, entry2, entry3,
                                                          entry4, entry5, entry6, entry7};
static void (*const setHosts[MAX_PLUGINS])(OfxHost*) = {setHost0, setHost1, setHost2, setHost3,
                                                        setHost4, setHost5, setHost6, setHost7};

/* ---- Exports */

PROBE_EXPORT int OfxGetNumberOfPlugins(void) {
  return probeCount;
}

PROBE_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth >= 0 && nth < probeCount ? &probes[nth].record : NULL;
}

PROBE_EXPORT int probe_control(const char* line) {
  char words[3 + MAX_ARGS][TEXT];
  int count = 0;
  const char* at = line;
  while (at && *at && count < 3 + MAX_ARGS) {
    while (*at == ' ') ++at;
    if (!*at) break;
    size_t n = strcspn(at, " ");
    if (n >= TEXT) n = TEXT - 1;
    memcpy(words[count], at, n);
    words[count][n] = '\0';
    ++count;
    at += strcspn(at, " ");
  }
  if (count == 0) return -1;
  if (strcmp(words[0], "reset") == 0) {
    pthread_mutex_lock(&recordLock);
    recordLength = 0;
    if (recordText) recordText[0] = '\0';
    pthread_mutex_unlock(&recordLock);
    probeCount = 0;
    host = NULL;
    propSuite = NULL;
    return 0;
  }
  if (strcmp(words[0], "release") == 0) {
    pthread_mutex_lock(&blockLock);
    released = 1;
    pthread_cond_broadcast(&blockCond);
    pthread_mutex_unlock(&blockLock);
    return 0;
  }
  if (strcmp(words[0], "no-sethost") == 0 && probeCount > 0) {
    probes[probeCount - 1].record.setHost = NULL;
    return 0;
  }
  if (strcmp(words[0], "no-entry") == 0 && probeCount > 0) {
    probes[probeCount - 1].record.mainEntry = NULL;
    return 0;
  }
  if (strcmp(words[0], "plugin") == 0 && count == 4 && probeCount < MAX_PLUGINS) {
    Probe* p = &probes[probeCount];
    memset(p, 0, sizeof *p);
    snprintf(p->identifier, sizeof p->identifier, "%s", words[1]);
    p->record.pluginApi = kOfxImageEffectPluginApi;
    p->record.apiVersion = kOfxImageEffectPluginApiVersion;
    p->record.pluginIdentifier = p->identifier;
    p->record.pluginVersionMajor = (unsigned)strtoul(words[2], NULL, 10);
    p->record.pluginVersionMinor = (unsigned)strtoul(words[3], NULL, 10);
    p->record.setHost = setHosts[probeCount];
    p->record.mainEntry = entries[probeCount];
    ++probeCount;
    return 0;
  }
  if (strcmp(words[0], "on") == 0 && count >= 3 && probeCount > 0) {
    Probe* p = &probes[probeCount - 1];
    if (p->stepCount >= MAX_STEPS) return -1;
    Step* s = &p->steps[p->stepCount++];
    snprintf(s->action, sizeof s->action, "%s", words[1]);
    snprintf(s->op, sizeof s->op, "%s", words[2]);
    s->argc = count - 3;
    for (int i = 0; i < s->argc; ++i) snprintf(s->args[i], sizeof s->args[i], "%s", words[3 + i]);
    return 0;
  }
  return -1;
}

/* A copy of the record, valid until the next call. */
PROBE_EXPORT const char* probe_record(void) {
  pthread_mutex_lock(&recordLock);
  free(snapshot);
  snapshot = malloc(recordLength + 1);
  if (snapshot) {
    if (recordLength) memcpy(snapshot, recordText, recordLength);
    snapshot[recordLength] = '\0';
  }
  pthread_mutex_unlock(&recordLock);
  return snapshot ? snapshot : "";
}
