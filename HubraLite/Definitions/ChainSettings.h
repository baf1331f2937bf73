/*
 * Holds the typed options of a chain as small value objects behind one abstract base. Code with a
 * base pointer reads GetType to find the concrete class, casts to it and uses its plain getters
 * and setters; Clone copies the object without that knowledge, which suits a chain that owns its
 * settings through a pointer to the base. Setters store values as given, with no range checks and
 * no notice to other objects. Settings that refer to other chains or to nodes hold ids rather than
 * pointers, so looking up an id and keeping both ends of a link in step fall to the caller.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/SkeletonTypes.h"

namespace HubraLite
{
namespace Definitions
{
// The kinds of chain settings. A numbering of their own, not ChainType values.
enum class ChainSettingsType : int32_t
{
    // Each concrete class below returns its own value from this list, one class to one value.
    // Since those classes are final, an object that reports Hand is exactly a ChainSettingsHand
    // and can be static_cast to it. A new kind needs both a value here and a class that returns
    // it.
    Pelvis = 0,
    Leg = 1,
    Spine = 2,
    Neck = 3,
    Head = 4,
    Shoulder = 5,
    Arm = 6,
    Hand = 7,
    Finger = 8,
    Foot = 9,
    Toe = 10,
};

// The typed options the application gave for one kind of limb. A chain owns
// at most one settings object.
//
// No lock: a settings object lives inside one chain and is used on the thread
// that uses the chain's skeleton.
class ChainSettings
{
public:
    // A chain deletes its settings through a ChainSettings pointer. Without the virtual destructor
    // that delete would be undefined behaviour, and the id vectors in the hand and foot settings
    // could leak.
    virtual ~ChainSettings() = default;

    virtual ChainSettingsType GetType() const = 0;
    // A new object of the same kind with the same values; the caller owns it.
    virtual ChainSettings* Clone() const = 0;

protected:
    // Protected so that copying goes through a concrete class. With a public assignment, two base
    // references could be assigned to each other: that would copy none of the derived values and
    // leave the target unchanged without an error.
    ChainSettings() = default;
    ChainSettings(const ChainSettings&) = default;
    ChainSettings& operator=(const ChainSettings&) = default;
};

// An ordered list of chain ids (duplicates allowed), shared by the settings
// kinds that name other chains.
//
// No lock (see ChainSettings).
class ChainIDList
{
public:
    ChainIDList() = default;
    // Takes the vector by value and moves it in, so a caller that passes a temporary or uses
    // std::move avoids copying the elements.
    explicit ChainIDList(std::vector<uint32_t> ids) : m_IDs(std::move(ids)) {}

    // Does not look for the id first. After adding 4, 7 and 4 the size is 3, and Remove(4) leaves
    // 7, 4; a second Remove(4) is needed to drop the id altogether.
    void Add(uint32_t id) { m_IDs.push_back(id); }
    // Removes the first occurrence; false when the id is not listed.
    bool Remove(uint32_t id);
    void Clear() noexcept { m_IDs.clear(); }
    // Test an index against this rather than testing the result of GetAt for 0: a stored id may
    // itself be 0, and then the two cases look alike.
    size_t GetSize() const noexcept { return m_IDs.size(); }
    // 0 when the index is not below the size.
    uint32_t GetAt(size_t index) const noexcept { return index < m_IDs.size() ? m_IDs[index] : 0; }
    // Refers to the live list, so later changes show through it. Iterators taken from it can
    // become invalid on Add, Remove or SetAll, and the reference must not outlive this object.
    const std::vector<uint32_t>& GetAll() const noexcept { return m_IDs; }
    // The parameter is filled before the old list is replaced, so passing this list's own GetAll()
    // leaves the contents as they were.
    void SetAll(std::vector<uint32_t> ids) { m_IDs = std::move(ids); }

private:
    std::vector<uint32_t> m_IDs;
};

// No lock (see ChainSettings).
class ChainSettingsPelvis final : public ChainSettings
{
public:
    ChainSettingsPelvis(float hipHeight, float hipBendOffset, float thicknessMultiplier) noexcept
        : m_HipHeight(hipHeight), m_HipBendOffset(hipBendOffset), m_ThicknessMultiplier(thicknessMultiplier)
    {
    }
    // Declaring the copy constructor, as the other settings classes do too, keeps the compiler
    // from generating a move constructor. Using std::move on a settings object therefore copies it
    // and leaves the source intact.
    ChainSettingsPelvis(const ChainSettingsPelvis&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Pelvis; }
    // The narrower return type lets a caller that knows the concrete class clone without a cast,
    // while a call through the base still yields a ChainSettings pointer. Because the class is
    // final, copying *this copies the whole object; in a derived class that inherited this method,
    // the added members would be lost.
    ChainSettingsPelvis* Clone() const override { return new ChainSettingsPelvis(*this); }

    float GetHipHeight() const noexcept { return m_HipHeight; }
    void SetHipHeight(float value) noexcept { m_HipHeight = value; }
    float GetHipBendOffset() const noexcept { return m_HipBendOffset; }
    void SetHipBendOffset(float value) noexcept { m_HipBendOffset = value; }
    float GetThicknessMultiplier() const noexcept { return m_ThicknessMultiplier; }
    void SetThicknessMultiplier(float value) noexcept { m_ThicknessMultiplier = value; }

private:
    float m_HipHeight;
    float m_HipBendOffset;
    float m_ThicknessMultiplier;
};

// No lock (see ChainSettings).
class ChainSettingsLeg final : public ChainSettings
{
public:
    ChainSettingsLeg(bool reverseKneeDirection, float kneeRotationOffset, float footForwardOffset,
                     float footSideOffset) noexcept
        : m_ReverseKneeDirection(reverseKneeDirection),
          m_KneeRotationOffset(kneeRotationOffset),
          m_FootForwardOffset(footForwardOffset),
          m_FootSideOffset(footSideOffset)
    {
    }
    ChainSettingsLeg(const ChainSettingsLeg&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Leg; }
    ChainSettingsLeg* Clone() const override { return new ChainSettingsLeg(*this); }

    bool GetReverseKneeDirection() const noexcept { return m_ReverseKneeDirection; }
    void SetReverseKneeDirection(bool value) noexcept { m_ReverseKneeDirection = value; }
    float GetKneeRotationOffset() const noexcept { return m_KneeRotationOffset; }
    void SetKneeRotationOffset(float value) noexcept { m_KneeRotationOffset = value; }
    float GetFootForwardOffset() const noexcept { return m_FootForwardOffset; }
    void SetFootForwardOffset(float value) noexcept { m_FootForwardOffset = value; }
    float GetFootSideOffset() const noexcept { return m_FootSideOffset; }
    void SetFootSideOffset(float value) noexcept { m_FootSideOffset = value; }

private:
    bool m_ReverseKneeDirection;
    float m_KneeRotationOffset;
    float m_FootForwardOffset;
    float m_FootSideOffset;
};

// No lock (see ChainSettings).
class ChainSettingsSpine final : public ChainSettings
{
public:
    // Explicit, so that a bare float is not turned into spine settings by an implicit conversion.
    explicit ChainSettingsSpine(float spineBendOffset) noexcept : m_SpineBendOffset(spineBendOffset) {}
    ChainSettingsSpine(const ChainSettingsSpine&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Spine; }
    ChainSettingsSpine* Clone() const override { return new ChainSettingsSpine(*this); }

    float GetSpineBendOffset() const noexcept { return m_SpineBendOffset; }
    void SetSpineBendOffset(float value) noexcept { m_SpineBendOffset = value; }

private:
    float m_SpineBendOffset;
};

// No lock (see ChainSettings).
class ChainSettingsNeck final : public ChainSettings
{
public:
    explicit ChainSettingsNeck(float neckBendOffset) noexcept : m_NeckBendOffset(neckBendOffset) {}
    ChainSettingsNeck(const ChainSettingsNeck&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Neck; }
    ChainSettingsNeck* Clone() const override { return new ChainSettingsNeck(*this); }

    float GetNeckBendOffset() const noexcept { return m_NeckBendOffset; }
    void SetNeckBendOffset(float value) noexcept { m_NeckBendOffset = value; }

private:
    float m_NeckBendOffset;
};

// No lock (see ChainSettings).
class ChainSettingsHead final : public ChainSettings
{
public:
    ChainSettingsHead(float headPitchOffset, float headYawOffset, float headTiltOffset, bool useLeafBoneAtEnd) noexcept
        : m_HeadPitchOffset(headPitchOffset),
          m_HeadYawOffset(headYawOffset),
          m_HeadTiltOffset(headTiltOffset),
          m_UseLeafBoneAtEnd(useLeafBoneAtEnd)
    {
    }
    ChainSettingsHead(const ChainSettingsHead&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Head; }
    // A member added to this class is picked up here through the defaulted copy constructor, as
    // long as copying that member gives an independent value. A raw owning pointer would end up
    // shared by both objects.
    ChainSettingsHead* Clone() const override { return new ChainSettingsHead(*this); }

    float GetHeadPitchOffset() const noexcept { return m_HeadPitchOffset; }
    void SetHeadPitchOffset(float value) noexcept { m_HeadPitchOffset = value; }
    float GetHeadYawOffset() const noexcept { return m_HeadYawOffset; }
    void SetHeadYawOffset(float value) noexcept { m_HeadYawOffset = value; }
    float GetHeadTiltOffset() const noexcept { return m_HeadTiltOffset; }
    void SetHeadTiltOffset(float value) noexcept { m_HeadTiltOffset = value; }
    bool GetUseLeafBoneAtEnd() const noexcept { return m_UseLeafBoneAtEnd; }
    void SetUseLeafBoneAtEnd(bool value) noexcept { m_UseLeafBoneAtEnd = value; }

private:
    float m_HeadPitchOffset;
    float m_HeadYawOffset;
    float m_HeadTiltOffset;
    bool m_UseLeafBoneAtEnd;
};

// No lock (see ChainSettings).
class ChainSettingsShoulder final : public ChainSettings
{
public:
    // Four floats in a row, so swapped arguments still compile. Both offsets come first, then both
    // multipliers, forward before shrug in each pair: (0.1, 0.2, 1, 1.5) gives a forward offset of
    // 0.1, a shrug offset of 0.2, a forward multiplier of 1 and a shrug multiplier of 1.5.
    ChainSettingsShoulder(float forwardOffset, float shrugOffset, float forwardMultiplier,
                          float shrugMultiplier) noexcept
        : m_ForwardOffset(forwardOffset),
          m_ShrugOffset(shrugOffset),
          m_ForwardMultiplier(forwardMultiplier),
          m_ShrugMultiplier(shrugMultiplier)
    {
    }
    ChainSettingsShoulder(const ChainSettingsShoulder&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Shoulder; }
    ChainSettingsShoulder* Clone() const override { return new ChainSettingsShoulder(*this); }

    float GetForwardOffset() const noexcept { return m_ForwardOffset; }
    void SetForwardOffset(float value) noexcept { m_ForwardOffset = value; }
    float GetShrugOffset() const noexcept { return m_ShrugOffset; }
    void SetShrugOffset(float value) noexcept { m_ShrugOffset = value; }
    float GetForwardMultiplier() const noexcept { return m_ForwardMultiplier; }
    void SetForwardMultiplier(float value) noexcept { m_ForwardMultiplier = value; }
    float GetShrugMultiplier() const noexcept { return m_ShrugMultiplier; }
    void SetShrugMultiplier(float value) noexcept { m_ShrugMultiplier = value; }

private:
    float m_ForwardOffset;
    float m_ShrugOffset;
    float m_ForwardMultiplier;
    float m_ShrugMultiplier;
};

// No lock (see ChainSettings).
class ChainSettingsArm final : public ChainSettings
{
public:
    // The three vectors have the same type, so their order matters: rotation offset, position
    // multiplier, position offset. A swapped pair compiles and is stored without complaint.
    ChainSettingsArm(float armLengthMultiplier, float elbowRotationOffset, glm::vec3 armRotationOffset,
                     glm::vec3 positionMultiplier, glm::vec3 positionOffset) noexcept
        : m_ArmLengthMultiplier(armLengthMultiplier),
          m_ElbowRotationOffset(elbowRotationOffset),
          m_ArmRotationOffset(armRotationOffset),
          m_PositionMultiplier(positionMultiplier),
          m_PositionOffset(positionOffset)
    {
    }
    ChainSettingsArm(const ChainSettingsArm&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Arm; }
    ChainSettingsArm* Clone() const override { return new ChainSettingsArm(*this); }

    float GetArmLengthMultiplier() const noexcept { return m_ArmLengthMultiplier; }
    void SetArmLengthMultiplier(float value) noexcept { m_ArmLengthMultiplier = value; }
    float GetElbowRotationOffset() const noexcept { return m_ElbowRotationOffset; }
    void SetElbowRotationOffset(float value) noexcept { m_ElbowRotationOffset = value; }
    // The vectors are returned by value, so writing to a component of the result does not reach
    // the settings. To change only one component, read the vector, edit it and pass it back to the
    // setter.
    glm::vec3 GetArmRotationOffset() const noexcept { return m_ArmRotationOffset; }
    void SetArmRotationOffset(glm::vec3 value) noexcept { m_ArmRotationOffset = value; }
    glm::vec3 GetPositionMultiplier() const noexcept { return m_PositionMultiplier; }
    void SetPositionMultiplier(glm::vec3 value) noexcept { m_PositionMultiplier = value; }
    glm::vec3 GetPositionOffset() const noexcept { return m_PositionOffset; }
    void SetPositionOffset(glm::vec3 value) noexcept { m_PositionOffset = value; }

private:
    float m_ArmLengthMultiplier;
    float m_ElbowRotationOffset;
    glm::vec3 m_ArmRotationOffset;
    glm::vec3 m_PositionMultiplier;
    glm::vec3 m_PositionOffset;
};

// How the wrist moves and which chains are the hand's fingers.
//
// No lock (see ChainSettings).
class ChainSettingsHand final : public ChainSettings
{
public:
    ChainSettingsHand(HandMotion handMotion, std::vector<uint32_t> fingerChainIDs)
        : m_HandMotion(handMotion), m_FingerChainIDs(std::move(fingerChainIDs))
    {
    }
    ChainSettingsHand(const ChainSettingsHand&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Hand; }
    // The copy gets its own id vector, so editing one object's finger list leaves the other's
    // alone. The ids are carried over unchanged; they still fit in a copied skeleton because a
    // copied chain keeps its id.
    ChainSettingsHand* Clone() const override { return new ChainSettingsHand(*this); }

    HandMotion GetHandMotion() const noexcept { return m_HandMotion; }
    void SetHandMotion(HandMotion value) noexcept { m_HandMotion = value; }

    void AddFingerChainID(uint32_t id) { m_FingerChainIDs.Add(id); }
    // Drops one entry only; an id that was added twice stays listed once. The finger chain itself
    // is not touched, nor is the hand id in its settings.
    bool RemoveFingerChainID(uint32_t id) { return m_FingerChainIDs.Remove(id); }
    void RemoveAllFingerChainIDs() noexcept { m_FingerChainIDs.Clear(); }
    size_t GetFingerChainIDsSize() const noexcept { return m_FingerChainIDs.GetSize(); }
    // 0 when the index is not below the count.
    uint32_t GetFingerChainID(size_t index) const noexcept { return m_FingerChainIDs.GetAt(index); }
    // Each call makes a new copy. Keep it in a variable before iterating, since begin() and end()
    // taken from two separate calls belong to different vectors.
    std::vector<uint32_t> GetFingerChainIDs() const { return m_FingerChainIDs.GetAll(); }
    // Replaces the finger chain list.
    void SetChainIDs(std::vector<uint32_t> ids) { m_FingerChainIDs.SetAll(std::move(ids)); }

private:
    HandMotion m_HandMotion;
    ChainIDList m_FingerChainIDs;
};

// The finger's end bone, its metacarpal bone (a node id, not in the chain's
// node list) and the chain of its hand. Negative ids mean none.
//
// No lock (see ChainSettings).
class ChainSettingsFinger final : public ChainSettings
{
public:
    // Both ids are int32_t and adjacent, with the metacarpal node id before the hand chain id. A
    // negative value stands for none, so 0 counts as a real id here.
    ChainSettingsFinger(bool useLeafBoneAtEnd, int32_t metacarpalBoneID, int32_t handChainID,
                        float fingerWidth) noexcept
        : m_UseLeafBoneAtEnd(useLeafBoneAtEnd),
          m_MetacarpalBoneID(metacarpalBoneID),
          m_HandChainID(handChainID),
          m_FingerWidth(fingerWidth)
    {
    }
    ChainSettingsFinger(const ChainSettingsFinger&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Finger; }
    ChainSettingsFinger* Clone() const override { return new ChainSettingsFinger(*this); }

    bool GetUseLeafBoneAtEnd() const noexcept { return m_UseLeafBoneAtEnd; }
    void SetUseLeafBoneAtEnd(bool value) noexcept { m_UseLeafBoneAtEnd = value; }
    int32_t GetMetacarpalBoneID() const noexcept { return m_MetacarpalBoneID; }
    void SetMetacarpalBoneID(int32_t value) noexcept { m_MetacarpalBoneID = value; }
    int32_t GetHandChainID() const noexcept { return m_HandChainID; }
    // Changes this side of the link only. The hand's finger list is a separate object's data, so
    // moving a finger to another hand also means removing its chain id from the old hand's list
    // and adding it to the new one's.
    void SetHandChainID(int32_t value) noexcept { m_HandChainID = value; }
    float GetFingerWidth() const noexcept { return m_FingerWidth; }
    void SetFingerWidth(float value) noexcept { m_FingerWidth = value; }

private:
    bool m_UseLeafBoneAtEnd;
    int32_t m_MetacarpalBoneID;
    // Signed to leave room for none, while Chain::GetID is unsigned. Ids must stay below
    // 2147483648 to fit: 3000000000 would be stored as -1294967296 and read as none.
    int32_t m_HandChainID;
    float m_FingerWidth;
};

// The chains of the foot's toes.
//
// No lock (see ChainSettings).
class ChainSettingsFoot final : public ChainSettings
{
public:
    explicit ChainSettingsFoot(std::vector<uint32_t> toeChainIDs) : m_ToeChainIDs(std::move(toeChainIDs)) {}
    ChainSettingsFoot(const ChainSettingsFoot&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Foot; }
    ChainSettingsFoot* Clone() const override { return new ChainSettingsFoot(*this); }

    // The foot has no call that replaces the whole list, as the hand has. To do so, call
    // RemoveAllToeChainIDs and then add the new ids in the wanted order.
    void AddToeChainID(uint32_t id) { m_ToeChainIDs.Add(id); }
    bool RemoveToeChainID(uint32_t id) { return m_ToeChainIDs.Remove(id); }
    void RemoveAllToeChainIDs() noexcept { m_ToeChainIDs.Clear(); }
    size_t GetToeChainIDsSize() const noexcept { return m_ToeChainIDs.GetSize(); }
    // 0 when the index is not below the count.
    uint32_t GetToeChainID(size_t index) const noexcept { return m_ToeChainIDs.GetAt(index); }
    std::vector<uint32_t> GetToeChainIDs() const { return m_ToeChainIDs.GetAll(); }

private:
    ChainIDList m_ToeChainIDs;
};

// No lock (see ChainSettings).
class ChainSettingsToe final : public ChainSettings
{
public:
    // The id comes before the flag, the reverse of ChainSettingsFinger, where the flag is first.
    // Since bool and int convert to each other, a swapped call compiles: (true, 7) stores foot
    // chain id 1 and a true flag.
    ChainSettingsToe(int32_t footChainID, bool useLeafBoneAtEnd) noexcept
        : m_FootChainID(footChainID), m_UseLeafBoneAtEnd(useLeafBoneAtEnd)
    {
    }
    ChainSettingsToe(const ChainSettingsToe&) = default;

    ChainSettingsType GetType() const override { return ChainSettingsType::Toe; }
    ChainSettingsToe* Clone() const override { return new ChainSettingsToe(*this); }

    int32_t GetFootChainID() const noexcept { return m_FootChainID; }
    void SetFootChainID(int32_t value) noexcept { m_FootChainID = value; }
    bool GetUseLeafBoneAtEnd() const noexcept { return m_UseLeafBoneAtEnd; }
    void SetUseLeafBoneAtEnd(bool value) noexcept { m_UseLeafBoneAtEnd = value; }

private:
    // Check for a negative value before comparing with Chain::GetID: in a mixed comparison -1 is
    // converted to the unsigned value 4294967295.
    int32_t m_FootChainID;
    bool m_UseLeafBoneAtEnd;
};
} // namespace Definitions
} // namespace HubraLite
