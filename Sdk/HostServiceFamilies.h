// Every family of host services built on the wrapper core, for code that
// wants them all through VelmoraPluginCppWrapper.h.
#pragma once

#include "Sdk/DicomInstance.h"
#include "Sdk/FindMatcher.h"
#include "Sdk/HttpClient.h"
#include "Sdk/IChunkedRequestReader.h"
#include "Sdk/IStorageCommitmentScpHandler.h"
#include "Sdk/MemoryBuffer.h"
#include "Sdk/MetricsTimer.h"
#include "Sdk/RestAnswers.h"
#include "Sdk/RestApi.h"
#include "Sdk/RestTrampolines.h"
#include "Sdk/VelmoraImage.h"
#include "Sdk/VelmoraJob.h"
#include "Sdk/VelmoraPeers.h"
