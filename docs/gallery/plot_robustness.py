"""
Robustness to noise
===================

How often each circle fit misses the centre of a noisy 40-point arc by more
than 0.5 (the radius is 4), by arc span and noise, over 100 random arcs per
cell: the study of ``examples/robustness.py``, which also prints the table
below.
"""

import provenance
import robustness

counts = robustness.miss_counts()
robustness.print_table(counts)
fig = robustness.figure(counts)
# Room under the legend for the line that says where this ran.
fig.legends[0].set_bbox_to_anchor((0.5, 0.04), transform=fig.transFigure)
provenance.sign(fig)
