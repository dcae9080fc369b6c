#pragma once
// Drives, expansion units and per-drive facts.
//
// World grain, key "drives": [{"name": "sda", "slot": 1, "unit": 0, "serial": "...",
//   "model": "...", "size": bytes, "sector": 512, "ssd": false, "state": "normal",
//   "smart": "normal", "temperature": 31, "partitions": [...]}]

// 1 when the model supports expansion units (world "support"."support_ebox").
int SupportEBox();
