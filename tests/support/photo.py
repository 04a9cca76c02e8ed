#!/usr/bin/python3
"""Writes a photo-like picture: smooth shades, gradients, hard-edged shapes,
thin lines and grain, the same for the same size every time:
photo.py WIDTH HEIGHT OUT (any format PIL writes, by OUT's name).

The picture tests and bench/picture_rows.py damage pictures of it: their
rows hold what photographs hold, so that continuing a row above means what
it means in a photograph."""
import sys

import numpy as np

CONTENT_SEED = 20240601      # the pictures never change between runs


def value_noise(rng, width, height, cells):
    """Smooth noise: a random grid of cells x cells, bilinearly stretched."""
    gy, gx = cells + 2, int(cells * width / height) + 2
    grid = rng.random((gy, gx))
    ys = np.linspace(0, cells, height)
    xs = np.linspace(0, cells * width / height, width)
    y0, x0 = np.floor(ys).astype(int), np.floor(xs).astype(int)
    fy, fx = (ys - y0)[:, None], (xs - x0)[None, :]
    fy, fx = fy * fy * (3 - 2 * fy), fx * fx * (3 - 2 * fx)    # smoothstep
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def photo(width, height):
    """A photo-like RGB picture: plasma, gradients, hard-edged shapes, grain."""
    rng = np.random.default_rng(CONTENT_SEED + width)
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float64)
    u, v = xx / width, yy / height
    img = np.zeros((height, width, 3))
    for ch in range(3):
        plasma = sum(value_noise(rng, width, height, cells) / (i + 1)
                     for i, cells in enumerate((3, 6, 12, 24, 48)))
        plasma /= sum(1 / (i + 1) for i in range(5))
        ramp = rng.uniform(-0.4, 0.4) * u + rng.uniform(-0.4, 0.4) * v
        waves = 0.08 * np.sin(2 * np.pi * (rng.uniform(1, 5) * u + rng.uniform(1, 5) * v)
                              + rng.uniform(0, 6.3))
        img[:, :, ch] = 40 + 170 * np.clip(plasma + ramp + waves, 0, 1)
    # Shapes with sharp borders, as objects in a photo have.
    for _ in range(14):
        colour = rng.uniform(20, 235, 3)
        if rng.random() < 0.5:
            x0, y0 = rng.integers(0, width - 40), rng.integers(0, height - 40)
            w, h = rng.integers(30, width // 3), rng.integers(30, height // 3)
            mask = (xx >= x0) & (xx < x0 + w) & (yy >= y0) & (yy < y0 + h)
        else:
            cx, cy, r = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(20, height / 5)
            mask = (xx - cx) ** 2 + (yy - cy) ** 2 < r * r
        shade = 0.75 + 0.25 * value_noise(rng, width, height, 8)
        img[mask] = 0.35 * img[mask] + 0.65 * (colour[None, :] * shade[mask][:, None])
    for _ in range(6):                                  # thin lines
        y0 = rng.integers(0, height - 4)
        img[y0:y0 + rng.integers(1, 4), :, :] *= 0.3
        x0 = rng.integers(0, width - 4)
        img[:, x0:x0 + rng.integers(1, 4), :] = 245
    grain = rng.normal(0, 5, (height, width, 1)) + rng.normal(0, 3, (height, width, 3))
    return np.clip(img + grain, 0, 255).astype(np.uint8)


if __name__ == "__main__":
    from PIL import Image
    width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    Image.fromarray(photo(width, height)).save(out)
