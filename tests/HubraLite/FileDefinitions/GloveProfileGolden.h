#pragma once

// What the glove profile writers produced for the samples of
// GloveProfileSamples.h and for the default profiles of both lines, kept as
// text so that any change in what is written shows as a difference here. The
// packed captures are kept as their inflated text (the compressed bytes depend
// on the zlib build); "<packed>" stands for the packed text in the profiles.

#include <cstdint>

namespace GloveProfileGolden
{
// MakeVeldraProfile() as VeldraProfileConversion writes it (styled).
inline const char* const s_VeldraSample = R"({
   "index" : {
      "cmcProportions" : 0.75,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0078125,
         "z" : 0.01171875
      },
      "fingerCurve" : {
         "center" : {
            "x" : 0.25,
            "y" : 0.0,
            "z" : 0.0
         },
         "normals" : [
            {
               "x" : 1.0,
               "y" : 0.0,
               "z" : 0.0
            },
            {
               "x" : 0.5,
               "y" : 0.5,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : 0.0,
               "y" : 1.0,
               "z" : 0.0
            },
            {
               "x" : 0.0,
               "y" : 0.5,
               "z" : 0.5
            }
         ]
      },
      "mcpPosition" : {
         "x" : 1.0,
         "y" : -0.03125,
         "z" : 0.0078125
      },
      "minMaxRange" : {
         "x" : 0.015625,
         "y" : 0.125
      },
      "proportions" : [ 0.5, 0.25, 0.125 ],
      "sensorRotationOffset" : {
         "w" : 0.5,
         "x" : -0.5,
         "y" : 0.5,
         "z" : 0.0
      }
   },
   "middle" : {
      "cmcProportions" : 0.78125,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0078125,
         "z" : 0.01171875
      },
      "fingerCurve" : {
         "center" : {
            "x" : 0.25,
            "y" : 1.0,
            "z" : 0.0
         },
         "normals" : [
            {
               "x" : 1.0,
               "y" : 0.0,
               "z" : 0.0
            },
            {
               "x" : 0.5,
               "y" : 0.5,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : 0.0,
               "y" : 1.0,
               "z" : 1.0
            },
            {
               "x" : 0.0,
               "y" : 0.5,
               "z" : 0.5
            }
         ]
      },
      "mcpPosition" : {
         "x" : 2.0,
         "y" : -0.03125,
         "z" : 0.0078125
      },
      "minMaxRange" : {
         "x" : 0.015625,
         "y" : 1.125
      },
      "proportions" : [ 0.5, 0.3125, 0.125 ],
      "sensorRotationOffset" : {
         "w" : 0.5,
         "x" : -0.5,
         "y" : 0.5,
         "z" : 0.125
      }
   },
   "palmWidth" : 0.0625,
   "pinky" : {
      "cmcProportions" : 0.84375,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0078125,
         "z" : 0.01171875
      },
      "fingerCurve" : {
         "center" : {
            "x" : 0.25,
            "y" : 3.0,
            "z" : 0.0
         }
      },
      "mcpPosition" : {
         "x" : 4.0,
         "y" : -0.03125,
         "z" : 0.0078125
      },
      "minMaxRange" : {
         "x" : 0.015625,
         "y" : 3.125
      },
      "proportions" : [ 0.5, 0.4375, 0.125 ],
      "sensorRotationOffset" : {
         "w" : 0.5,
         "x" : -0.5,
         "y" : 0.5,
         "z" : 0.375
      }
   },
   "ring" : {
      "cmcProportions" : 0.8125,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0078125,
         "z" : 0.01171875
      },
      "fingerCurve" : {
         "center" : {
            "x" : 0.25,
            "y" : 2.0,
            "z" : 0.0
         },
         "normals" : [
            {
               "x" : 1.0,
               "y" : 0.0,
               "z" : 0.0
            },
            {
               "x" : 0.5,
               "y" : 0.5,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : 0.0,
               "y" : 1.0,
               "z" : 2.0
            },
            {
               "x" : 0.0,
               "y" : 0.5,
               "z" : 0.5
            }
         ]
      },
      "mcpPosition" : {
         "x" : 3.0,
         "y" : -0.03125,
         "z" : 0.0078125
      },
      "minMaxRange" : {
         "x" : 0.015625,
         "y" : 2.125
      },
      "proportions" : null,
      "sensorRotationOffset" : {
         "w" : 0.5,
         "x" : -0.5,
         "y" : 0.5,
         "z" : 0.25
      }
   },
   "side" : "left",
   "thumb" : {
      "cmcPosition" : {
         "x" : 0.03125,
         "y" : -0.0390625,
         "z" : -0.046875
      },
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0078125,
         "z" : 0.01171875
      },
      "defaultPose" : {
         "x" : 0.0625,
         "y" : -0.0703125,
         "z" : 0.025390625
      },
      "proportions" : [ 0.4375, 0.3125, 0.25 ]
   },
   "wristRotationOffset" : {
      "w" : 0.5,
      "x" : -0.5,
      "y" : 0.25,
      "z" : 0.125
   }
}
)";

// Veldra::Profile::Default(Side::Right) (styled).
inline const char* const s_VeldraDefaultRight = R"({
   "index" : {
      "cmcProportions" : 0.83838570117950439,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0099999997764825821,
         "z" : 0.012000000104308128
      },
      "fingerCurve" : {
         "center" : {
            "x" : -0.013000000268220901,
            "y" : -0.03457999974489212,
            "z" : 0.0087999999523162842
         },
         "normals" : [
            {
               "x" : 0.0,
               "y" : 0.0,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : -0.0020000000949949026,
               "y" : -0.030400000512599945,
               "z" : 0.11479999870061874
            }
         ]
      },
      "mcpPosition" : {
         "x" : -0.013000000268220901,
         "y" : -0.03457999974489212,
         "z" : 0.0087999999523162842
      },
      "minMaxRange" : {
         "x" : 0.017000000923871994,
         "y" : 0.10599999874830246
      },
      "proportions" : [ 0.4873543381690979, 0.27300450205802917, 0.23964127898216248 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      }
   },
   "middle" : {
      "cmcProportions" : 0.69550120830535889,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0099999997764825821,
         "z" : 0.012000000104308128
      },
      "fingerCurve" : {
         "center" : {
            "x" : -0.013000000268220901,
            "y" : -0.03457999974489212,
            "z" : 0.0087999999523162842
         },
         "normals" : [
            {
               "x" : 0.0,
               "y" : 0.0,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : -0.0020000000949949026,
               "y" : -0.030400000512599945,
               "z" : 0.11479999870061874
            }
         ]
      },
      "mcpPosition" : {
         "x" : -0.013000000268220901,
         "y" : -0.03457999974489212,
         "z" : 0.0087999999523162842
      },
      "minMaxRange" : {
         "x" : 0.017000000923871994,
         "y" : 0.10599999874830246
      },
      "proportions" : [ 0.48875296115875244, 0.28200465440750122, 0.22924250364303589 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      }
   },
   "palmWidth" : 0.0,
   "pinky" : {
      "cmcProportions" : 0.77458447217941284,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0099999997764825821,
         "z" : 0.012000000104308128
      },
      "fingerCurve" : {
         "center" : {
            "x" : 0.021800000220537186,
            "y" : -0.027000000700354576,
            "z" : 0.0015999999595806003
         },
         "normals" : [
            {
               "x" : 0.0,
               "y" : 0.0,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : 0.044599998742341995,
               "y" : -0.038699999451637268,
               "z" : 0.071000002324581146
            }
         ]
      },
      "mcpPosition" : {
         "x" : 0.021800000220537186,
         "y" : -0.027000000700354576,
         "z" : 0.0015999999595806003
      },
      "minMaxRange" : {
         "x" : 0.019999999552965164,
         "y" : 0.075000002980232239
      },
      "proportions" : [ 0.4783586859703064, 0.25051936507225037, 0.27112185955047607 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      }
   },
   "ring" : {
      "cmcProportions" : 0.66558325290679932,
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0099999997764825821,
         "z" : 0.012000000104308128
      },
      "fingerCurve" : {
         "center" : {
            "x" : 0.0034000000450760126,
            "y" : -0.028999999165534973,
            "z" : 0.0043000001460313797
         },
         "normals" : [
            {
               "x" : 0.0,
               "y" : 0.0,
               "z" : 0.0
            }
         ],
         "points" : [
            {
               "x" : 0.027899999171495438,
               "y" : -0.028000000864267349,
               "z" : 0.10400000214576721
            }
         ]
      },
      "mcpPosition" : {
         "x" : 0.0034000000450760126,
         "y" : -0.028999999165534973,
         "z" : 0.0043000001460313797
      },
      "minMaxRange" : {
         "x" : 0.019999999552965164,
         "y" : 0.10300000011920929
      },
      "proportions" : [ 0.46993830800056458, 0.29363018274307251, 0.23643161356449127 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      }
   },
   "side" : "right",
   "thumb" : {
      "cmcPosition" : {
         "x" : -0.029999999329447746,
         "y" : -0.039999999105930328,
         "z" : -0.05000000074505806
      },
      "coilToTipOffset" : {
         "x" : 0.0,
         "y" : -0.0099999997764825821,
         "z" : 0.012000000104308128
      },
      "defaultPose" : {
         "x" : -0.059999998658895493,
         "y" : -0.070000000298023224,
         "z" : 0.02500000037252903
      },
      "proportions" : [ 0.43188273906707764, 0.30851468443870544, 0.25960266590118408 ]
   },
   "wristRotationOffset" : {
      "w" : 0.99326628446578979,
      "x" : -0.10726768523454666,
      "y" : -0.0046997824683785439,
      "z" : 0.043517861515283585
   }
}
)";

// MakeVeldraProProfile() as VeldraProProfileConversion writes it (styled).
inline const char* const s_VeldraProSample = R"({
   "calibrationProfile" : "<packed>",
   "index" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.046875
      },
      "fingerLength" : 0.078125,
      "mcpPosition" : {
         "x" : -1.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.25 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.00390625
   },
   "measurements" : {
      "fingerMeasurements" : [
         {
            "distalLength" : 0.0234375,
            "intermediateLength" : 0.03125,
            "metacarpalLength" : 0.0625,
            "proximalLength" : 0.046875,
            "tipThickness" : 0.015625,
            "tipToCasing" : 0.00390625,
            "wristToMCPLength" : 0.09375
         },
         {
            "distalLength" : 0.0234375,
            "intermediateLength" : 0.03125,
            "metacarpalLength" : 0.0625,
            "proximalLength" : 0.046875,
            "tipThickness" : 0.015625,
            "tipToCasing" : 0.0048828125,
            "wristToMCPLength" : 0.1015625
         },
         {
            "distalLength" : 0.0234375,
            "intermediateLength" : 0.03125,
            "metacarpalLength" : 0.0625,
            "proximalLength" : 0.046875,
            "tipThickness" : 0.015625,
            "tipToCasing" : 0.005859375,
            "wristToMCPLength" : 0.109375
         },
         {
            "distalLength" : 0.0234375,
            "intermediateLength" : 0.03125,
            "metacarpalLength" : 0.0625,
            "proximalLength" : 0.046875,
            "tipThickness" : 0.015625,
            "tipToCasing" : 0.0068359375,
            "wristToMCPLength" : 0.1171875
         }
      ],
      "handLength" : 0.1875,
      "handWidth" : 0.0859375,
      "recalculate" : true,
      "thumbMeasurements" : {
         "distalLength" : 0.02734375,
         "metacarpalLength" : 0.046875,
         "proximalLength" : 0.03125,
         "tipThickness" : 0.01953125,
         "tipToCasing" : 0.005859375
      },
      "wristWidth" : 0.0625
   },
   "middle" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0546875
      },
      "fingerLength" : 0.08203125,
      "mcpPosition" : {
         "x" : -0.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : null,
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.125,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.0078125
   },
   "pinky" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0703125
      },
      "fingerLength" : 0.08984375,
      "mcpPosition" : {
         "x" : 1.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.296875 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.375,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.015625
   },
   "ring" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0625
      },
      "fingerLength" : 0.0859375,
      "mcpPosition" : {
         "x" : 0.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.28125 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.25,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.01171875
   },
   "side" : "right",
   "thumb" : {
      "cmcPosition" : {
         "x" : 0.03125,
         "y" : -0.046875,
         "z" : -0.05078125
      },
      "fingerLength" : 0.09375,
      "proportions" : [ 0.4375, 0.3125, 0.25 ],
      "sensorRotationOffset" : {
         "w" : 0.75,
         "x" : 0.0,
         "y" : 0.0,
         "z" : -0.25
      },
      "sensorYOffset" : -0.005859375,
      "sensorZOffset" : 0.001953125
   },
   "wristPosition" : {
      "x" : -0.0234375,
      "y" : -0.041015625,
      "z" : -0.072265625
   },
   "wristRotationOffset" : {
      "w" : 0.75,
      "x" : 0.0,
      "y" : -0.0625,
      "z" : 0.0625
   }
}
)";

// The inflated packed captures of MakeVeldraProProfile(): the compact text that is compressed.
inline const char* const s_VeldraProSampleCaptures =
    R"({"fingerMotion":{"fingerSensorTransforms":[[{"pos":{"x":0.0,"y":0.25,"z":-0.0},"rot":{"w":0.5,"x":0.)"
    R"(5,"y":-0.5,"z":0.0},"scale":{"x":1.0,"y":2.0,"z":0.5}}],[{"pos":{"x":10.0,"y":10.25,"z":-10.0},"rot")"
    R"(:{"w":0.5,"x":0.5,"y":-0.5,"z":10.0},"scale":{"x":1.0,"y":2.0,"z":10.5}},{"pos":{"x":11.0,"y":11.25,)"
    R"("z":-11.0},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":11.0},"scale":{"x":1.0,"y":2.0,"z":11.5}}],[{"pos":{")"
    R"(x":20.0,"y":20.25,"z":-20.0},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":20.0},"scale":{"x":1.0,"y":2.0,"z":)"
    R"(20.5}},{"pos":{"x":21.0,"y":21.25,"z":-21.0},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":21.0},"scale":{"x":)"
    R"(1.0,"y":2.0,"z":21.5}},{"pos":{"x":22.0,"y":22.25,"z":-22.0},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":22.)"
    R"(0},"scale":{"x":1.0,"y":2.0,"z":22.5}}],[]]},"fistPose":{"fingerSensorTransforms":[{"pos":{"x":0.25,)"
    R"("y":0.5,"z":-0.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":0.25},"scale":{"x":1.0,"y":2.0,"z":0.75}},{"p)"
    R"(os":{"x":1.25,"y":1.5,"z":-1.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":1.25},"scale":{"x":1.0,"y":2.0,)"
    R"("z":1.75}},{"pos":{"x":2.25,"y":2.5,"z":-2.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":2.25},"scale":{"x)"
    R"(":1.0,"y":2.0,"z":2.75}},{"pos":{"x":3.25,"y":3.5,"z":-3.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":3.2)"
    R"(5},"scale":{"x":1.0,"y":2.0,"z":3.75}}],"imuRotation":{"w":0.5,"x":-0.75,"y":0.5,"z":-0.5},"thumbSen)"
    R"(sorTransform":{"pos":{"x":-0.75,"y":-0.5,"z":0.75},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":-0.75},"scale)"
    R"(":{"x":1.0,"y":2.0,"z":-0.25}}},"palmPose":{"fingerSensorTransforms":[{"pos":{"x":1.25,"y":1.5,"z":-)"
    R"(1.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":1.25},"scale":{"x":1.0,"y":2.0,"z":1.75}},{"pos":{"x":2.25)"
    R"(,"y":2.5,"z":-2.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":2.25},"scale":{"x":1.0,"y":2.0,"z":2.75}},{")"
    R"(pos":{"x":3.25,"y":3.5,"z":-3.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":3.25},"scale":{"x":1.0,"y":2.0)"
    R"(,"z":3.75}},{"pos":{"x":4.25,"y":4.5,"z":-4.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":4.25},"scale":{")"
    R"(x":1.0,"y":2.0,"z":4.75}}],"imuRotation":{"w":0.5,"x":0.25,"y":0.5,"z":-0.5},"thumbSensorTransform":)"
    R"({"pos":{"x":0.25,"y":0.5,"z":-0.25},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":0.25},"scale":{"x":1.0,"y":2)"
    R"(.0,"z":0.75}}},"thumbMotion":{"thumbSensorTransforms":[{"pos":{"x":-1.0,"y":-0.75,"z":1.0},"rot":{"w)"
    R"(":0.5,"x":0.5,"y":-0.5,"z":-1.0},"scale":{"x":1.0,"y":2.0,"z":-0.5}},{"pos":{"x":-2.0,"y":-1.75,"z":)"
    R"(2.0},"rot":{"w":0.5,"x":0.5,"y":-0.5,"z":-2.0},"scale":{"x":1.0,"y":2.0,"z":-1.5}}]}})"
    "\n";

// The packed captures of MakeVeldraProProfile() as written by the zlib of the machine that made them.
inline const char* const s_VeldraProSamplePacked =
    R"(H4sIAAAAAAAAA+2WQW6DMBBF9z2G17jKDKBI3KFS1XYXsaAVaZECjjBRk0bcvRg8cQgIT6Wqq66chM+8+ebHw1lsi+o9rx9UU6hK)"
    R"(JGf7/TmvtKpf6qzSW1WXWiSbzVnslTaSo0hW96tAnMyKcSC+RCK7X9pA1Koxik9zpbtwtOupFwzKQajfsl1ui4EthmbtFXHbpsEI)"
    R"(CEQEhwQ2E/xQ6KnBiEma7sOFCWwm+Jkw4xTJKTqnyHaKfqc4dYoXjXOKbKfod4owZSJp0DGRzUQ/E+3upmmn3Ba6eVQ6X8z4OOIY)"
    R"(24xfIo4xN+O9cjnk60neiAhEBDYR/ESYEpGISERkE9FPxCkxJGJIxJBNDP3EsCemgSjKw5NqMjrVrspKs/O3D9bUbT4O5etNKMy9)"
    R"(rnl369WTXjO7l1a61P4QsW7LxD7blT+K6394fik8I2JExIiIEZsY+YmRP65zxxAvrX9ygFEn7gVirrHbsEoqZv9RfcCYJ7/0Txs5)"
    R"(nXCSpo0EIrJnjfTPGjlM8ra9+wZj0qQAUgkAAA==)";

// MakeVeldraProProfile() without measurements and captures, side Left: also the 3.0.0 layout.
inline const char* const s_VeldraProBareLeft = R"({
   "index" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.046875
      },
      "fingerLength" : 0.078125,
      "mcpPosition" : {
         "x" : -1.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.25 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.00390625
   },
   "middle" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0546875
      },
      "fingerLength" : 0.08203125,
      "mcpPosition" : {
         "x" : -0.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : null,
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.125,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.0078125
   },
   "pinky" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0703125
      },
      "fingerLength" : 0.08984375,
      "mcpPosition" : {
         "x" : 1.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.296875 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.375,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.015625
   },
   "ring" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0625
      },
      "fingerLength" : 0.0859375,
      "mcpPosition" : {
         "x" : 0.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.28125 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.25,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.01171875
   },
   "side" : "left",
   "thumb" : {
      "cmcPosition" : {
         "x" : 0.03125,
         "y" : -0.046875,
         "z" : -0.05078125
      },
      "fingerLength" : 0.09375,
      "proportions" : [ 0.4375, 0.3125, 0.25 ],
      "sensorRotationOffset" : {
         "w" : 0.75,
         "x" : 0.0,
         "y" : 0.0,
         "z" : -0.25
      },
      "sensorYOffset" : -0.005859375,
      "sensorZOffset" : 0.001953125
   },
   "wristPosition" : {
      "x" : -0.0234375,
      "y" : -0.041015625,
      "z" : -0.072265625
   },
   "wristRotationOffset" : {
      "w" : 0.75,
      "x" : 0.0,
      "y" : -0.0625,
      "z" : 0.0625
   }
}
)";

// MakeVeldraProProfile() with the ring and pinky and thumb measurements absent and no flat-hand capture.
inline const char* const s_VeldraProPartial = R"({
   "calibrationProfile" : "<packed>",
   "index" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.046875
      },
      "fingerLength" : 0.078125,
      "mcpPosition" : {
         "x" : -1.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.25 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.00390625
   },
   "measurements" : {
      "fingerMeasurements" : [
         {
            "distalLength" : 0.0234375,
            "intermediateLength" : 0.03125,
            "metacarpalLength" : 0.0625,
            "proximalLength" : 0.046875,
            "tipThickness" : 0.015625,
            "tipToCasing" : 0.00390625,
            "wristToMCPLength" : 0.09375
         },
         {
            "distalLength" : 0.0234375,
            "intermediateLength" : 0.03125,
            "metacarpalLength" : 0.0625,
            "proximalLength" : 0.046875,
            "tipThickness" : 0.015625,
            "tipToCasing" : 0.0048828125,
            "wristToMCPLength" : 0.1015625
         },
         null,
         null
      ],
      "handLength" : 0.1875,
      "handWidth" : 0.0859375,
      "recalculate" : true,
      "thumbMeasurements" : null,
      "wristWidth" : 0.0625
   },
   "middle" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0546875
      },
      "fingerLength" : 0.08203125,
      "mcpPosition" : {
         "x" : -0.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : null,
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.125,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.0078125
   },
   "pinky" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0703125
      },
      "fingerLength" : 0.08984375,
      "mcpPosition" : {
         "x" : 1.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.296875 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.375,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.015625
   },
   "ring" : {
      "cmcPosition" : {
         "x" : -0.03125,
         "y" : -0.0390625,
         "z" : -0.0625
      },
      "fingerLength" : 0.0859375,
      "mcpPosition" : {
         "x" : 0.5,
         "y" : -0.03125,
         "z" : 0.0234375
      },
      "proportions" : [ 0.5, 0.25, 0.28125 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.25,
         "z" : 0.0
      },
      "sensorYOffset" : -0.0078125,
      "sensorZOffset" : 0.01171875
   },
   "side" : "right",
   "thumb" : {
      "cmcPosition" : {
         "x" : 0.03125,
         "y" : -0.046875,
         "z" : -0.05078125
      },
      "fingerLength" : 0.09375,
      "proportions" : [ 0.4375, 0.3125, 0.25 ],
      "sensorRotationOffset" : {
         "w" : 0.75,
         "x" : 0.0,
         "y" : 0.0,
         "z" : -0.25
      },
      "sensorYOffset" : -0.005859375,
      "sensorZOffset" : 0.001953125
   },
   "wristPosition" : {
      "x" : -0.0234375,
      "y" : -0.041015625,
      "z" : -0.072265625
   },
   "wristRotationOffset" : {
      "w" : 0.75,
      "x" : 0.0,
      "y" : -0.0625,
      "z" : 0.0625
   }
}
)";

// VeldraPro::Profile::Default(Side::Left) (styled).
inline const char* const s_VeldraProDefaultLeft = R"({
   "index" : {
      "cmcPosition" : {
         "x" : 0.037063863128423691,
         "y" : -0.039257384836673737,
         "z" : -0.044371742755174637
      },
      "fingerLength" : 0.081544928252696991,
      "mcpPosition" : {
         "x" : 0.029839631170034409,
         "y" : -0.033419027924537659,
         "z" : 0.02760903537273407
      },
      "proportions" : [ 0.4873543381690979, 0.27300450205802917, 0.23964127898216248 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : 0.010719999670982361,
      "sensorZOffset" : 0.012442999519407749
   },
   "middle" : {
      "cmcPosition" : {
         "x" : 0.024777418002486229,
         "y" : -0.037007767707109451,
         "z" : -0.048119887709617615
      },
      "fingerLength" : 0.097818434238433838,
      "mcpPosition" : {
         "x" : 0.0089689800515770912,
         "y" : -0.029097544029355049,
         "z" : 0.02282785065472126
      },
      "proportions" : [ 0.48875296115875244, 0.28200465440750122, 0.22924250364303589 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : 0.011219999752938747,
      "sensorZOffset" : 0.012442999519407749
   },
   "pinky" : {
      "cmcPosition" : {
         "x" : -0.0010313689708709717,
         "y" : -0.041449103504419327,
         "z" : -0.055267225950956345
      },
      "fingerLength" : 0.064942203462123871,
      "mcpPosition" : {
         "x" : -0.032570455223321915,
         "y" : -0.039034172892570496,
         "z" : 0.0053237327374517918
      },
      "proportions" : [ 0.4783586859703064, 0.25051936507225037, 0.27112185955047607 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : 0.010219999589025974,
      "sensorZOffset" : 0.012442999519407749
   },
   "ring" : {
      "cmcPosition" : {
         "x" : 0.011873220093548298,
         "y" : -0.039228446781635284,
         "z" : -0.051693499088287354
      },
      "fingerLength" : 0.088219456374645233,
      "mcpPosition" : {
         "x" : -0.011800420470535755,
         "y" : -0.034065883606672287,
         "z" : 0.014075861312448978
      },
      "proportions" : [ 0.46993830800056458, 0.29363018274307251, 0.23643161356449127 ],
      "sensorRotationOffset" : {
         "w" : 1.0,
         "x" : 0.0,
         "y" : 0.0,
         "z" : 0.0
      },
      "sensorYOffset" : 0.011219999752938747,
      "sensorZOffset" : 0.012442999519407749
   },
   "side" : "left",
   "thumb" : {
      "cmcPosition" : {
         "x" : 0.041825607419013977,
         "y" : -0.045165933668613434,
         "z" : -0.047799807041883469
      },
      "fingerLength" : 0.09721672534942627,
      "proportions" : [ 0.43188273906707764, 0.30851468443870544, 0.25960266590118408 ],
      "sensorRotationOffset" : {
         "w" : 0.9537169337272644,
         "x" : 0.0,
         "y" : 0.0,
         "z" : -0.30070579051971436
      },
      "sensorYOffset" : 0.011719998903572559,
      "sensorZOffset" : 0.012442999519407749
   },
   "wristPosition" : {
      "x" : 0.024595554918050766,
      "y" : -0.040986776351928711,
      "z" : -0.071974553167819977
   },
   "wristRotationOffset" : {
      "w" : 0.99809736013412476,
      "x" : 0.0019026509253308177,
      "y" : 0.043577872216701508,
      "z" : -0.043577872216701508
   }
}
)";

// The file GloveProfileLoader::ToFile wrote for MakeVeldraProfile() (3.1.1, gzip).
inline const uint8_t s_VeldraSampleFile[] = {
    0x7E, 0x35, 0x36, 0x36, 0x35, 0x36, 0x43, 0x36, 0x34, 0x37, 0x32, 0x36, 0x31, 0x32, 0x30, 0x34, 0x37, 0x36,
    0x43, 0x36, 0x46, 0x37, 0x36, 0x36, 0x35, 0x32, 0x30, 0x35, 0x30, 0x37, 0x32, 0x36, 0x46, 0x36, 0x36, 0x36,
    0x39, 0x36, 0x43, 0x36, 0x35, 0x7E, 0x03, 0x01, 0x01, 0x01, 0x0A, 0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x03, 0xBD, 0x54, 0xCB, 0x6E, 0x83, 0x30, 0x10, 0xBC, 0xF7, 0x33, 0x7C, 0xA6, 0x15, 0x86, 0x10,
    0xD2, 0x5C, 0x7B, 0xAE, 0x1A, 0x45, 0x91, 0x7A, 0x88, 0x72, 0xA0, 0x60, 0x1A, 0xAB, 0xC6, 0x46, 0xC6, 0x34,
    0x24, 0x51, 0xFE, 0xBD, 0x7E, 0x41, 0xA1, 0x25, 0x51, 0x05, 0x2A, 0x37, 0xC0, 0x3B, 0x3B, 0x3B, 0x33, 0x5E,
    0xCE, 0x00, 0xD3, 0x04, 0x55, 0x60, 0x79, 0x06, 0x71, 0x16, 0xAF, 0x38, 0xCB, 0x19, 0x17, 0x98, 0xD1, 0x02,
    0x2C, 0xDD, 0x87, 0x30, 0x70, 0x40, 0xCC, 0x30, 0xD9, 0xB0, 0x0D, 0xCE, 0x5F, 0xD2, 0xB4, 0x40, 0x42, 0x15,
    0x56, 0xEA, 0xCC, 0x75, 0xC0, 0x11, 0x2C, 0xEF, 0xE5, 0x83, 0x1B, 0x2E, 0xA0, 0x27, 0x2B, 0x4F, 0xFA, 0x33,
    0x84, 0x21, 0x5C, 0x84, 0xC1, 0xC5, 0x01, 0x29, 0xA6, 0xEF, 0x88, 0x3F, 0x95, 0xFC, 0x13, 0xE9, 0xF6, 0x88,
    0x0A, 0xC4, 0x1B, 0xBC, 0x42, 0x1C, 0x6D, 0x23, 0x83, 0x94, 0x10, 0xCA, 0x78, 0x16, 0x11, 0xC9, 0xBD, 0xD5,
    0x55, 0xD0, 0xB2, 0x74, 0x8A, 0x2C, 0xBE, 0x86, 0x37, 0xC4, 0x97, 0x9D, 0x03, 0x72, 0x86, 0xA9, 0x68, 0xE0,
    0xF5, 0x90, 0xB0, 0x07, 0xEE, 0xFE, 0x80, 0x07, 0x97, 0x9D, 0xE4, 0xCF, 0xE2, 0x7C, 0xC5, 0x0A, 0xAC, 0x0C,
    0xB0, 0x83, 0xC2, 0x96, 0x50, 0xBF, 0x25, 0xD3, 0x88, 0x56, 0x10, 0x4C, 0x9F, 0xA3, 0x6A, 0x1D, 0x49, 0xAD,
    0xDF, 0xDE, 0xC0, 0x60, 0xDE, 0xE8, 0x33, 0x65, 0x79, 0xDB, 0xD9, 0xAD, 0xE2, 0xD5, 0x16, 0xE8, 0x63, 0x39,
    0x78, 0x81, 0x68, 0xC1, 0xF8, 0x9A, 0x89, 0x48, 0x95, 0x7C, 0x5B, 0x7D, 0xB0, 0x33, 0x56, 0x7A, 0x82, 0xDF,
    0x9A, 0xF5, 0x00, 0x49, 0x42, 0xD0, 0x95, 0x00, 0x4D, 0x32, 0xFF, 0x9C, 0x21, 0x9C, 0x30, 0x43, 0x38, 0x20,
    0x43, 0x6F, 0x64, 0x86, 0xF0, 0x46, 0x86, 0xBA, 0xDF, 0xB8, 0x14, 0x55, 0x73, 0xD5, 0x3D, 0x22, 0xD9, 0x2B,
    0x4E, 0xC4, 0x5E, 0xB3, 0x6B, 0xEE, 0x1C, 0xD3, 0x8F, 0x63, 0x7F, 0xB2, 0x8B, 0x99, 0x3F, 0xC1, 0x76, 0xFA,
    0xAD, 0xD0, 0x7A, 0xAD, 0x9D, 0x8D, 0xB4, 0xD6, 0xBF, 0x61, 0xAD, 0x56, 0x38, 0xCE, 0x5A, 0xD9, 0x41, 0xCD,
    0xCD, 0xA5, 0xD6, 0x2B, 0x36, 0x4E, 0xB1, 0x1F, 0xDE, 0x84, 0xFB, 0xE1, 0x0D, 0xD8, 0x0F, 0x7F, 0x64, 0x88,
    0x5E, 0x5F, 0x88, 0xB4, 0x24, 0x64, 0x68, 0x6C, 0x66, 0x21, 0x0A, 0x9C, 0x48, 0x3A, 0x40, 0x50, 0x2A, 0x80,
    0x03, 0xC4, 0xBE, 0xCC, 0xDE, 0xEA, 0x10, 0xBB, 0xF3, 0x37, 0x63, 0xD7, 0x1A, 0x1E, 0xCD, 0xFA, 0x9C, 0xCC,
    0xEB, 0x6C, 0x6E, 0xB2, 0x1A, 0x9E, 0x72, 0x82, 0xD2, 0xA8, 0x24, 0x42, 0xD2, 0xB6, 0xF4, 0xCF, 0x5B, 0x8C,
    0x61, 0xC7, 0x37, 0x2F, 0x30, 0x13, 0xF4, 0xDC, 0x6B, 0x7B, 0xA7, 0xED, 0x5F, 0x43, 0xDE, 0x6C, 0x59, 0x73,
    0xE0, 0xB8, 0x10, 0x7F, 0xB5, 0xC8, 0xEB, 0xFC, 0x35, 0xEE, 0xBE, 0x00, 0x3A, 0x3D, 0x61, 0x4E, 0xBF, 0x07,
    0x00, 0x00
};
} // namespace GloveProfileGolden
