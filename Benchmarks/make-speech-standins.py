#!/usr/bin/python3
"""Writes full-size stand-ins of the speech model with random weights, for the speech benchmark.

The files have the real model's names, inputs, outputs, vocabulary size and roughly its weight
volume and work per frame; what they recognise is noise. They are large (about 0.7 GB): keep them
out of the repository and the test run. usage: make-speech-standins.py FOLDER
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "Tests", "Support", "Speech"))
import make_tiny_model as tiny  # noqa: E402

VOCAB = 8193
DURATIONS = 5
WIDTH = 1024
STATE = 640
LAYERS = 18
rng = np.random.default_rng(7)


def weight(name, rows, cols):
    data = (rng.standard_normal((rows, cols), dtype=np.float32) / np.sqrt(rows)).astype(np.float32)
    return numpy_helper.from_array(data, name)


def save(graph, path):
    model = helper.make_model(graph, opset_imports=tiny.OPSET, producer_name="quillmere-bench")
    model.ir_version = 8
    onnx.save(model, path, save_as_external_data=False)


def encoder(path):
    inits = [weight("w_in", 128, WIDTH)]
    nodes = [
        tiny.const("starts", np.array([0], np.int64)),
        tiny.const("ends", np.array([2**62], np.int64)),
        tiny.const("axes", np.array([2], np.int64)),
        tiny.const("steps", np.array([8], np.int64)),
        helper.make_node("Slice", ["audio_signal", "starts", "ends", "axes", "steps"], ["sub"]),
        helper.make_node("Transpose", ["sub"], ["rows"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["rows", "w_in"], ["x0"]),
    ]
    x = "x0"
    for layer in range(LAYERS):
        up, down = f"up{layer}", f"down{layer}"
        inits += [weight(up, WIDTH, 4 * WIDTH), weight(down, 4 * WIDTH, WIDTH)]
        nodes += [
            helper.make_node("Transpose", [x], [f"xt{layer}"], perm=[0, 2, 1]),
            helper.make_node("MatMul", [x, f"xt{layer}"], [f"sc{layer}"]),
            helper.make_node("Softmax", [f"sc{layer}"], [f"at{layer}"], axis=-1),
            helper.make_node("MatMul", [f"at{layer}", x], [f"ctx{layer}"]),
            helper.make_node("Add", [x, f"ctx{layer}"], [f"mix{layer}"]),
            helper.make_node("MatMul", [f"mix{layer}", up], [f"h{layer}"]),
            helper.make_node("Relu", [f"h{layer}"], [f"r{layer}"]),
            helper.make_node("MatMul", [f"r{layer}", down], [f"d{layer}"]),
            helper.make_node("Add", [f"mix{layer}", f"d{layer}"], [f"x{layer + 1}"]),
        ]
        x = f"x{layer + 1}"
    nodes += [
        helper.make_node("Transpose", [x], ["outputs"], perm=[0, 2, 1]),
        tiny.const("k7", np.array([7], np.int64)),
        tiny.const("k8", np.array([8], np.int64)),
        helper.make_node("Add", ["length", "k7"], ["len_up"]),
        helper.make_node("Div", ["len_up", "k8"], ["encoded_lengths"]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["B", 128, "T"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, ["B"])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", WIDTH, "U"]),
         helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, ["B"])],
        initializer=inits)
    save(graph, path)


def decoder(path):
    inits = [weight("embed", VOCAB, STATE), weight("w_pred", STATE, STATE),
             weight("w_enc", WIDTH, STATE), weight("w_hid", STATE, STATE),
             weight("w_out", STATE, VOCAB + DURATIONS)]
    nodes = [
        helper.make_node("Gather", ["embed", "targets"], ["emb"], axis=0),  # [1,1,640]
        tiny.const("s0", np.array([0], np.int64)), tiny.const("s1", np.array([1], np.int64)),
        tiny.const("ax0", np.array([0], np.int64)),
        helper.make_node("Slice", ["input_states_1", "s0", "s1", "ax0"], ["first"]),  # [1,1,640]
        helper.make_node("MatMul", ["emb", "w_pred"], ["pred"]),
        helper.make_node("Add", ["pred", "first"], ["pre"]),
        helper.make_node("Tanh", ["pre"], ["hid"]),
        helper.make_node("Concat", ["hid", "hid"], ["output_states_1"], axis=0),
        helper.make_node("Identity", ["input_states_2"], ["output_states_2"]),
        helper.make_node("Transpose", ["encoder_outputs"], ["frame"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["frame", "w_enc"], ["fe"]),
        helper.make_node("MatMul", ["hid", "w_hid"], ["fh"]),
        helper.make_node("Add", ["fe", "fh"], ["joint"]),
        helper.make_node("Relu", ["joint"], ["joint_r"]),
        helper.make_node("MatMul", ["joint_r", "w_out"], ["logits"]),
        tiny.const("shape", np.array([-1, 1, 1, VOCAB + DURATIONS], np.int64)),
        helper.make_node("Reshape", ["logits", "shape"], ["outputs"]),
        helper.make_node("Identity", ["target_length"], ["prednet_lengths"]),
    ]
    graph = helper.make_graph(
        nodes, "decoder_joint",
        [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, ["B", WIDTH, 1]),
         helper.make_tensor_value_info("targets", TensorProto.INT32, ["B", 1]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, ["B"]),
         helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, [2, "B", STATE]),
         helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, [2, "B", STATE])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["B", 1, 1, VOCAB + DURATIONS]),
         helper.make_tensor_value_info("prednet_lengths", TensorProto.INT32, ["B"]),
         helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, [2, "B", STATE]),
         helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, [2, "B", STATE])],
        initializer=inits)
    save(graph, path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    tiny.preprocessor(at("nemo128.onnx"))
    encoder(at("encoder-model.int8.onnx"))
    decoder(at("decoder_joint-model.int8.onnx"))
    with open(at("vocab.txt"), "w", encoding="utf-8") as out:
        for index in range(VOCAB - 1):
            out.write(f"\u2581t{index} {index}\n")
        out.write(f"<blk> {VOCAB - 1}\n")


if __name__ == "__main__":
    main()
