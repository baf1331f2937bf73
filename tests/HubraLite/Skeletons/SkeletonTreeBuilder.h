#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Skeletons/Skeleton.h"

namespace KalvoTest
{
// Builds node trees in a skeleton: nodes get ids 1, 2, 3... in the order
// added, identity rotations and the given world positions; the first node
// becomes the root.
class SkeletonTreeBuilder
{
public:
    using Node = HubraLite::Definitions::Node;
    using Skeleton = HubraLite::Definitions::Skeleton;

    explicit SkeletonTreeBuilder(Skeleton& skeleton) : m_Skeleton(skeleton) {}

    Node* Add(const std::string& name, Node* parent, glm::vec3 worldPosition)
    {
        Node* node = new Node(m_NextID++, name, HubraLite::Definitions::NodeType::Joint, {});
        node->SetWorldPosition(worldPosition);
        m_Skeleton.AddNode(node);
        if (m_Skeleton.GetRootNode() == nullptr)
        {
            m_Skeleton.SetRootNode(node);
        }
        if (parent != nullptr)
        {
            parent->AddChild(node);
        }
        return node;
    }

    // A chain of nodes named prefix0, prefix1, ... under the parent.
    std::vector<Node*> AddRun(const std::string& prefix, Node* parent, const std::vector<glm::vec3>& positions)
    {
        std::vector<Node*> nodes;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            parent = Add(prefix + std::to_string(i), parent, positions[i]);
            nodes.push_back(parent);
        }
        return nodes;
    }

private:
    Skeleton& m_Skeleton;
    uint32_t m_NextID = 1;
};

// A realistic hand: wrist, a thumb of metacarpal, proximal and distal, and
// four fingers of metacarpal, proximal, intermediate and distal joints. The
// layout is given in the hand's own directions: forward along the fingers,
// across from the thumb side to the pinky side, and up out of the back of
// the hand (the thumb hangs 1 cm below the palm).
struct HandFrame
{
    glm::vec3 wrist;
    glm::vec3 forward;
    glm::vec3 across;
    glm::vec3 up;

    glm::vec3 At(float f, float a, float u) const { return wrist + forward * f + across * a + up * u; }
};

// Finger order in which the wrist's children are added, deliberately not the
// anatomical one.
enum class Digit
{
    Thumb,
    Index,
    Middle,
    Ring,
    Pinky,
};

struct BuiltHand
{
    HubraLite::Definitions::Node* wrist = nullptr;
    // Per Digit: the joints from the metacarpal out.
    std::array<std::vector<HubraLite::Definitions::Node*>, 5> digits;
};

// With metacarpalsOnWrist every digit starts exactly on the wrist, as in
// rigs whose metacarpal joints sit in the wrist.
inline std::vector<glm::vec3> DigitLayout(const HandFrame& frame, Digit digit, bool metacarpalsOnWrist = false)
{
    std::vector<glm::vec3> layout;
    if (digit == Digit::Thumb)
    {
        layout = {frame.At(0.02f, -0.02f, -0.01f), frame.At(0.05f, -0.045f, -0.01f), frame.At(0.08f, -0.06f, -0.01f)};
    }
    else
    {
        const float k = static_cast<float>(static_cast<int>(digit) - 1);
        const float base = -0.012f + 0.008f * k;
        const float knuckle = -0.024f + 0.016f * k;
        // Metacarpal bone about 7.5 cm, then 4 cm and 2.5 cm.
        layout = {frame.At(0.02f, base, 0.0f), frame.At(0.095f, knuckle, 0.0f), frame.At(0.135f, knuckle, 0.0f),
                  frame.At(0.16f, knuckle, 0.0f)};
    }
    if (metacarpalsOnWrist)
    {
        layout.front() = frame.wrist;
    }
    return layout;
}

inline const char* DigitName(Digit digit)
{
    switch (digit)
    {
    case Digit::Thumb:
        return "thumb";
    case Digit::Index:
        return "index";
    case Digit::Middle:
        return "middle";
    case Digit::Ring:
        return "ring";
    case Digit::Pinky:
        return "pinky";
    }
    return "";
}

// Adds the digits under the wrist in the order pinky, thumb, ring, index,
// middle, so chain ids follow that order.
inline BuiltHand AddHand(SkeletonTreeBuilder& builder, HubraLite::Definitions::Node* parent, const HandFrame& frame,
                         const std::string& prefix, bool metacarpalsOnWrist = false)
{
    BuiltHand hand;
    hand.wrist = builder.Add(prefix + "wrist", parent, frame.wrist);
    for (Digit digit : {Digit::Pinky, Digit::Thumb, Digit::Ring, Digit::Index, Digit::Middle})
    {
        hand.digits[static_cast<size_t>(digit)] =
            builder.AddRun(prefix + DigitName(digit), hand.wrist, DigitLayout(frame, digit, metacarpalsOnWrist));
    }
    return hand;
}

// Palm down at 1 m height, fingers along +Z: the right hand has its thumb
// towards -X, the left hand towards +X.
inline HandFrame RightHandFrame()
{
    return {glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(1.0f, 0.0f, 0.0f),
            glm::vec3(0.0f, 1.0f, 0.0f)};
}

inline HandFrame LeftHandFrame()
{
    return {glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(-1.0f, 0.0f, 0.0f),
            glm::vec3(0.0f, 1.0f, 0.0f)};
}
} // namespace KalvoTest
