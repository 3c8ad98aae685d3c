#!/usr/bin/python3
"""Writes a tiny speech model set with the real model's file names, inputs and outputs.

The preprocessor keeps every 160th sample as a 128-row feature frame, the encoder keeps every 8th
frame, and the decoder-joint looks its scores up by the last emitted token, so the recognised text
is known in advance whatever the audio.

usage: make_tiny_model.py FOLDER KIND [--dim D] [--sizes]
KIND: spell     "hello world" (tokens chained by the last token, then blanks)
      loop      always the first word with duration 0: the decoder must not loop on one frame
      names     the decoder-joint's inputs are named differently
      garbage   the encoder file is not a model
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
STATE = 640
DURATIONS = 5
VOCAB = ["<unk>", "\u2581hel", "lo", "\u2581world", "!", "<blk>"]


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="quillmere-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(array, name))


def preprocessor(path):
    nodes = [
        const("starts", np.array([0], np.int64)),
        const("ends", np.array([2**62], np.int64)),
        const("axes", np.array([1], np.int64)),
        const("steps", np.array([160], np.int64)),
        helper.make_node("Slice", ["waveforms", "starts", "ends", "axes", "steps"], ["picked"]),
        const("ax1", np.array([1], np.int64)),
        helper.make_node("Unsqueeze", ["picked", "ax1"], ["row"]),
        const("repeats", np.array([1, 128, 1], np.int64)),
        helper.make_node("Tile", ["row", "repeats"], ["features"]),
        const("k159", np.array([159], np.int64)),
        const("k160", np.array([160], np.int64)),
        helper.make_node("Add", ["waveforms_lens", "k159"], ["lens_up"]),
        helper.make_node("Div", ["lens_up", "k160"], ["features_lens"]),
    ]
    graph = helper.make_graph(
        nodes, "preprocessor",
        [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, ["B", "N"]),
         helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["B", 128, "T"]),
         helper.make_tensor_value_info("features_lens", TensorProto.INT64, ["B"])])
    save(graph, path)


def encoder(path, dim):
    nodes = [
        const("starts", np.array([0, 0], np.int64)),
        const("ends", np.array([dim, 2**62], np.int64)),
        const("axes", np.array([1, 2], np.int64)),
        const("steps", np.array([1, 8], np.int64)),
        helper.make_node("Slice", ["audio_signal", "starts", "ends", "axes", "steps"],
                         ["outputs"]),
        const("k7", np.array([7], np.int64)),
        const("k8", np.array([8], np.int64)),
        helper.make_node("Add", ["length", "k7"], ["len_up"]),
        helper.make_node("Div", ["len_up", "k8"], ["encoded_lengths"]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["B", 128, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", dim, "U"]),
         helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, ["B"])])
    save(graph, path)


def decoder(path, dim, table, names=False):
    """table[last token] = (next token, duration)."""
    blank = len(VOCAB) - 1
    width = len(VOCAB) + DURATIONS
    scores = np.zeros((len(VOCAB), width), np.float32)
    for last, (token, duration) in table.items():
        scores[last, token] = 10.0
        scores[last, len(VOCAB) + duration] = 10.0
    target_input = "tokens" if names else "targets"
    nodes = [
        const("table", scores),
        helper.make_node("Gather", ["table", target_input], ["picked"], axis=0),
        const("shape", np.array([-1, 1, 1, width], np.int64)),
        helper.make_node("Reshape", ["picked", "shape"], ["outputs"]),
        helper.make_node("Identity", ["target_length"], ["prednet_lengths"]),
        const("one", np.array([1.0], np.float32)),
        helper.make_node("Add", ["input_states_1", "one"], ["output_states_1"]),
        helper.make_node("Identity", ["input_states_2"], ["output_states_2"]),
        # The encoder frame must be fed, though the scores do not depend on it.
        helper.make_node("ReduceSum", ["encoder_outputs"], ["unused"], keepdims=0),
    ]
    graph = helper.make_graph(
        nodes, "decoder_joint",
        [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, ["B", dim, 1]),
         helper.make_tensor_value_info(target_input, TensorProto.INT32, ["B", 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, ["B"]),
         helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, [2, "B", STATE]),
         helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, [2, "B", STATE])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", 1, 1, width]),
         helper.make_tensor_value_info("prednet_lengths", TensorProto.INT32, ["B"]),
         helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, [2, "B", STATE]),
         helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, [2, "B", STATE]),
         helper.make_tensor_value_info("unused", TensorProto.FLOAT, [])])
    save(graph, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("kind", choices=["spell", "loop", "names", "garbage"])
    parser.add_argument("--dim", type=int, default=4)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    at = lambda name: os.path.join(args.folder, name)
    blank = len(VOCAB) - 1

    preprocessor(at("nemo128.onnx"))
    if args.kind == "garbage":
        with open(at("encoder-model.int8.onnx"), "wb") as out:
            out.write(b"<html>not a model</html>" * 40)
    else:
        encoder(at("encoder-model.int8.onnx"), args.dim)
    if args.kind == "loop":
        table = {last: (1, 0) for last in range(len(VOCAB))}
    else:
        # hel, lo (same frame), world (next frame), then blanks that advance.
        table = {blank: (1, 0), 1: (2, 1), 2: (3, 1), 3: (blank, 1)}
        table.update({last: (blank, 1) for last in range(len(VOCAB)) if last not in table})
    decoder(at("decoder_joint-model.int8.onnx"), args.dim, table, names=args.kind == "names")
    with open(at("vocab.txt"), "w", encoding="utf-8") as out:
        for index, token in enumerate(VOCAB):
            out.write(f"{token} {index}\n")
    with open(at("config.json"), "w") as out:
        out.write('{"model_type": "nemo-conformer-tdt", "features_size": 128}\n')


if __name__ == "__main__":
    main()
