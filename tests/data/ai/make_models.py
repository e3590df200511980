#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the tiny ONNX models the AI and search tests run, into this script's folder. The files are
# committed; run this only to change or add one (it needs Debian's python3-onnx, which the build
# and the tests do not). Each model is a function decorated with @model("file.onnx") that returns
# a graph; add a new one the same way and run the script again: every file is rewritten, and an
# unchanged graph gives the same bytes.
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = []


def model(file_name):
    def register(build):
        MODELS.append((file_name, build))
        return build

    return register


def port(name, element_type, shape):
    return helper.make_tensor_value_info(name, element_type, shape)


def constant(name, values, element_type=TensorProto.FLOAT):
    """A Constant node whose output is name, holding values (a numpy array)."""
    tensor = numpy_helper.from_array(np.asarray(values, dtype=onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[element_type]),
                                     name + "_value")
    return helper.make_node("Constant", [], [name], value=tensor)


def graph(name, nodes, inputs, outputs):
    return helper.make_graph(nodes, name, inputs, outputs)


# ---- Element types of ports

@model("half_ports.onnx")
def half_ports():
    """A float16 input x [4], given back as float16, double and int64 outputs."""
    return graph("half_ports",
                 [helper.make_node("Identity", ["x"], ["as_half"]),
                  helper.make_node("Cast", ["x"], ["as_double"], to=TensorProto.DOUBLE),
                  helper.make_node("Cast", ["x"], ["as_int64"], to=TensorProto.INT64)],
                 [port("x", TensorProto.FLOAT16, [4])],
                 [port("as_half", TensorProto.FLOAT16, [4]), port("as_double", TensorProto.DOUBLE, [4]),
                  port("as_int64", TensorProto.INT64, [4])])


@model("double_ports.onnx")
def double_ports():
    """A double input x [4], twice it as a double output."""
    return graph("double_ports",
                 [helper.make_node("Add", ["x", "x"], ["twice"])],
                 [port("x", TensorProto.DOUBLE, [4])],
                 [port("twice", TensorProto.DOUBLE, [4])])


@model("empty_output.onnx")
def empty_output():
    """A float input x [2]: its copy, and an output with no elements (the first zero values)."""
    return graph("empty_output",
                 [constant("start", [0], TensorProto.INT64),
                  helper.make_node("Slice", ["x", "start", "start"], ["nothing"]),
                  helper.make_node("Identity", ["x"], ["copy"])],
                 [port("x", TensorProto.FLOAT, [2])],
                 [port("copy", TensorProto.FLOAT, [2]), port("nothing", TensorProto.FLOAT, [0])])


@model("scalar.onnx")
def scalar():
    """A float input of empty shape, plus one."""
    return graph("scalar",
                 [constant("one", 1.0), helper.make_node("Add", ["x", "one"], ["y"])],
                 [port("x", TensorProto.FLOAT, [])],
                 [port("y", TensorProto.FLOAT, [])])


# ---- Input shapes

@model("image_1024.onnx")
def image_1024():
    """An input of [1, 3, 1024, 1024]; the output is each plane's mean, [1, 3]."""
    return graph("image_1024",
                 [helper.make_node("ReduceMean", ["image"], ["means"], axes=[2, 3], keepdims=0)],
                 [port("image", TensorProto.FLOAT, [1, 3, 1024, 1024])],
                 [port("means", TensorProto.FLOAT, [1, 3])])


@model("three_dims.onnx")
def three_dims():
    """A three-dimensional input [1, 3, 8] and its copy."""
    return graph("three_dims",
                 [helper.make_node("Identity", ["x"], ["y"])],
                 [port("x", TensorProto.FLOAT, [1, 3, 8])],
                 [port("y", TensorProto.FLOAT, [1, 3, 8])])


# ---- Face detection: the outputs of a detector at stride 8

def face_anchor_outputs():
    """Two candidates at stride 8 (80 cells a row) among 100 anchors: a 64 x 64 box centred on
    cell 5 and a 48 x 48 box centred on cell 60 of the top row, both scored 0.9; every other
    anchor scores 0."""
    count = 100
    cls = np.zeros((1, count, 1), np.float32)
    obj = np.zeros((1, count, 1), np.float32)
    bbox = np.zeros((1, count, 4), np.float32)
    for anchor, side in ((5, 64.0), (60, 48.0)):
        cls[0, anchor, 0] = 0.9
        obj[0, anchor, 0] = 0.9
        bbox[0, anchor] = [0.5, 0.5, np.log(side / 8), np.log(side / 8)]
    return cls, obj, bbox


@model("face_shaped.onnx")
def face_shaped():
    """An input of [1, 3, 640, 640] and the three stride-8 outputs of a face detector holding two
    separate candidates (see face_anchor_outputs); the outputs do not depend on the picture."""
    cls, obj, bbox = face_anchor_outputs()
    return graph("face_shaped",
                 [constant("cls_8", cls), constant("obj_8", obj), constant("bbox_8", bbox)],
                 [port("input", TensorProto.FLOAT, [1, 3, 640, 640])],
                 [port("cls_8", TensorProto.FLOAT, list(cls.shape)), port("obj_8", TensorProto.FLOAT, list(obj.shape)),
                  port("bbox_8", TensorProto.FLOAT, list(bbox.shape))])


# ---- Image embeddings: the print is the picture's per-pixel mean over the three planes, so its
# length tells the side the input was filled at.

def embedding_graph(name, height, width):
    return graph(name,
                 [helper.make_node("ReduceMean", ["pixel_values"], ["mean"], axes=[1], keepdims=1),
                  helper.make_node("Flatten", ["mean"], ["embedding"], axis=1)],
                 [port("pixel_values", TensorProto.FLOAT, [1, 3, height, width])],
                 [port("embedding", TensorProto.FLOAT, [1, None])])


@model("embedding_256.onnx")
def embedding_256():
    """A similarity model declaring [1, 3, 256, 256]; its print has 256 x 256 values."""
    return embedding_graph("embedding_256", 256, 256)


@model("embedding_free.onnx")
def embedding_free():
    """A similarity model whose input sides are free; its print has side x side values."""
    return embedding_graph("embedding_free", "height", "width")


# ---- Mask models: shaped like the mask kinds' models, answering with what their constants encode

def unused_zero(image):
    """Nodes giving "zero" [1, 1, 1, 1], 0 × the picture's mean, so an output depends on the input."""
    return [helper.make_node("ReduceMean", [image], ["mean_all"], axes=[1, 2, 3], keepdims=1),
            constant("nought", np.zeros((1, 1, 1, 1), np.float32)),
            helper.make_node("Mul", ["mean_all", "nought"], ["zero"])]


@model("mask_saliency.onnx")
def mask_saliency():
    """A subject model declaring [1, 3, 16, 16]: its saliency [1, 1, 16, 16] is 1 on the square of
    rows and columns 4 to 11 and 0 elsewhere."""
    square = np.zeros((1, 1, 16, 16), np.float32)
    square[0, 0, 4:12, 4:12] = 1.0
    return graph("mask_saliency",
                 unused_zero("input") + [constant("square", square), helper.make_node("Add", ["square", "zero"], ["saliency"])],
                 [port("input", TensorProto.FLOAT, [1, 3, 16, 16])],
                 [port("saliency", TensorProto.FLOAT, [1, 1, 16, 16])])


@model("mask_matte.onnx")
def mask_matte():
    """A portrait-matting model of free sizes: the matte [1, 1, h, w] is 1 where the normalised red
    is above 0 (red above half) and 0 elsewhere."""
    return graph("mask_matte",
                 [constant("starts", [0], TensorProto.INT64), constant("ends", [1], TensorProto.INT64),
                  constant("axes", [1], TensorProto.INT64),
                  helper.make_node("Slice", ["input", "starts", "ends", "axes"], ["red"]),
                  constant("steep", np.full((1, 1, 1, 1), 1000.0, np.float32)),
                  helper.make_node("Mul", ["red", "steep"], ["scaled"]),
                  helper.make_node("Sigmoid", ["scaled"], ["matte"])],
                 [port("input", TensorProto.FLOAT, [1, 3, "height", "width"])],
                 [port("matte", TensorProto.FLOAT, [1, 1, "height", "width"])])


@model("mask_depth.onnx")
def mask_depth():
    """A depth model declaring [1, 3, 28, 28] with two outputs: first "features" [1, 4, 4] of
    ones, then "predicted_depth" [1, 4, 4] whose rows hold 3, 2, 1, 0 (nearest at the top)."""
    depth = np.repeat(np.array([3, 2, 1, 0], np.float32)[:, None], 4, axis=1)[None]
    return graph("mask_depth",
                 unused_zero("pixel_values") +
                 [constant("ones", np.ones((1, 4, 4), np.float32)), constant("rows", depth),
                  constant("flat", [1, 1, 1], TensorProto.INT64),
                  helper.make_node("Reshape", ["zero", "flat"], ["zero3"]),
                  helper.make_node("Add", ["ones", "zero3"], ["features"]),
                  helper.make_node("Add", ["rows", "zero3"], ["predicted_depth"])],
                 [port("pixel_values", TensorProto.FLOAT, [1, 3, 28, 28])],
                 [port("features", TensorProto.FLOAT, [1, 4, 4]), port("predicted_depth", TensorProto.FLOAT, [1, 4, 4])])


@model("mask_panoptic.onnx")
def mask_panoptic():
    """A panoptic model declaring [1, 3, 32, 32]: two queries, "logits" [1, 2, 251] and
    "pred_masks" [1, 2, 4, 4]. Query 0 is "sky-other" (157) over the top two rows, query 1 "grass"
    (124) over the bottom two."""
    logits = np.zeros((1, 2, 251), np.float32)
    logits[0, 0, 157] = 10.0
    logits[0, 1, 124] = 10.0
    masks = np.full((1, 2, 4, 4), -20.0, np.float32)
    masks[0, 0, :2, :] = 8.0
    masks[0, 1, 2:, :] = 8.0
    return graph("mask_panoptic",
                 unused_zero("pixel_values") +
                 [constant("class_logits", logits), constant("mask_logits", masks),
                  constant("flat", [1, 1, 1], TensorProto.INT64),
                  helper.make_node("Reshape", ["zero", "flat"], ["zero3"]),
                  helper.make_node("Add", ["class_logits", "zero3"], ["logits"]),
                  helper.make_node("Add", ["mask_logits", "zero"], ["pred_masks"])],
                 [port("pixel_values", TensorProto.FLOAT, [1, 3, 32, 32])],
                 [port("logits", TensorProto.FLOAT, [1, 2, 251]), port("pred_masks", TensorProto.FLOAT, [1, 2, 4, 4])])


@model("mask_bench.onnx")
def mask_bench():
    """The benchmark's subject model: [1, 3, 1024, 1024] through three 3 x 3 convolutions (3 → 8 →
    8 → 1, fixed weights) to a saliency [1, 1, 1024, 1024]."""
    rng = np.random.RandomState(13)
    w1 = (rng.standard_normal((8, 3, 3, 3)) * 0.2).astype(np.float32)
    w2 = (rng.standard_normal((8, 8, 3, 3)) * 0.1).astype(np.float32)
    w3 = (rng.standard_normal((1, 8, 3, 3)) * 0.1).astype(np.float32)
    return graph("mask_bench",
                 [constant("w1", w1), constant("w2", w2), constant("w3", w3),
                  helper.make_node("Conv", ["input", "w1"], ["c1"], pads=[1, 1, 1, 1]),
                  helper.make_node("Relu", ["c1"], ["r1"]),
                  helper.make_node("Conv", ["r1", "w2"], ["c2"], pads=[1, 1, 1, 1]),
                  helper.make_node("Relu", ["c2"], ["r2"]),
                  helper.make_node("Conv", ["r2", "w3"], ["c3"], pads=[1, 1, 1, 1]),
                  helper.make_node("Sigmoid", ["c3"], ["saliency"])],
                 [port("input", TensorProto.FLOAT, [1, 3, 1024, 1024])],
                 [port("saliency", TensorProto.FLOAT, [1, 1, 1024, 1024])])


def main():
    for file_name, build in MODELS:
        made = helper.make_model(build(), opset_imports=[helper.make_opsetid("", OPSET)],
                                 producer_name="plovermark-tests")
        onnx.checker.check_model(made)
        path = os.path.join(HERE, file_name)
        with open(path, "wb") as out:
            out.write(made.SerializeToString())
        print("%s: %d bytes" % (file_name, os.path.getsize(path)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
