// Initialisers of the glove, raw device data and device request records.
#include <cstring>

#include "HubraSdkDeviceTypes.h"

// Sets starting values for raw device data, device requests and their responses. Transform arrays
// are filled to their full size although the count beside them is 0, so an unused entry is an
// identity transform and not zero bytes. A few members start at values other than zero, so
// clearing the memory would give a different record.
void IMUCalibrationInfo_Init(IMUCalibrationInfo* p_Record)
{
    p_Record->magnetometer = 0;
    p_Record->accelerometer = 0;
    p_Record->gyroscope = 0;
    p_Record->system = 0;
}

void RawDeviceData_Init(RawDeviceData* p_Record)
{
    p_Record->id = 0;
    p_Record->sensorCount = 0;
    for (KalvoTransform& sensor : p_Record->sensors)
    {
        // Gives the sensor a scale of 1 and the identity rotation; whether it holds real data is
        // told by sensorCount, not by its contents.
        KalvoTransform_Init(&sensor);
    }
    KalvoQuaternion_Init(&p_Record->rotation);
}

void RawDeviceDataInfo_Init(RawDeviceDataInfo* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    p_Record->rawDeviceDataCount = 0;
}

void ExtraDeviceData_Init(ExtraDeviceData* p_Record)
{
    // The id and the wrist rotation are left as the caller had them.
    p_Record->endpointCount = 0;
    for (KalvoTransform& endpoint : p_Record->endpoints)
    {
        KalvoTransform_Init(&endpoint);
    }
}

void ExtraDataInfo_Init(ExtraDataInfo* p_Record)
{
    KalvoTimestamp_Init(&p_Record->publishTime);
    p_Record->extraDataCount = 0;
    KalvoTimestamp_Init(&p_Record->otherTime);
}

void PairingArgs_Init(PairingArgs* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
}

void DongleUpdateArgs_Init(DongleUpdateArgs* p_Record)
{
    p_Record->value1 = 0;
    // Starts as true, unlike the flag1 of DongleWendraArgs, so a caller who wants it off has to
    // say so.
    p_Record->flag1 = true;
}

void DongleUpdateResponse_Init(DongleUpdateResponse* p_Record)
{
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
    p_Record->value1 = 0;
    KalvoTimestamp_Init(&p_Record->time);
    // The default is 13 here and 9 in SetWendraDongleResponse, so a test for an untouched response
    // cannot compare with 0 or share one constant.
    p_Record->value2 = 13;
}

void DongleWendraArgs_Init(DongleWendraArgs* p_Record)
{
    p_Record->value1 = 0;
    p_Record->flag1 = false;
}

void SetWendraDongleResponse_Init(SetWendraDongleResponse* p_Record)
{
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
    p_Record->value1 = 0;
    p_Record->value2 = 9;
}

void HapticsModuleAdvertisement_Init(HapticsModuleAdvertisement* p_Record)
{
    p_Record->value1 = 0;
    p_Record->value2 = 0;
    p_Record->value3 = 0;
}

void BandScanArgs_Init(BandScanArgs* p_Record)
{
    p_Record->flag1 = false;
    p_Record->value1 = 0;
    p_Record->flag2 = false;
    p_Record->value2 = 0;
}

void UpdateHubraResponse_Init(UpdateHubraResponse* p_Record)
{
    std::memset(p_Record->text, 0, sizeof(p_Record->text));
    Version_Init(&p_Record->version);
    p_Record->flag1 = false;
}
