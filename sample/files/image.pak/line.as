0 s 24 24
0 i cur_line0.png 0 0
150 i cur_line1.png 0 0
300 i cur_line2.png 0 0
450 i cur_line3.png 0 0
600 j 0
