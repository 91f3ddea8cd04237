// ps_2_0
// BiCubic (scaling mode 6): 4 x 4 positions at offsets {-1.5, -0.5, +0.5, +1.5}. t0..t3 are the
// row -1.5 (columns left to right), t4..t7 the row -0.5; the rows +0.5 and +1.5 add c1 = (0, 2 / H).
// c0 = (W, H); weights x^3 c2 + x^2 c3 + x c4 + c5 (cubic convolution, a = -1) with
// f = frac(t5 * (W, H)). In the top and bottom rows the outer texels are not read: the texel at
// -0.5 takes w0 + w1 and the one at +0.5 takes w2 + w3. The weights sum to 1.
vec4 weights(float x) {
  return x * x * x * c[2] + x * x * c[3] + x * c[4] + c[5];
}
vec4 row(vec4 w, vec2 a, vec2 b, vec2 c2, vec2 d) {
  return w.x * texture(s0, a) + w.y * texture(s0, b) + w.z * texture(s0, c2) + w.w * texture(s0, d);
}
void main() {
  vec2 f = fract(t5.xy * c[0].xy);
  vec4 wx = weights(f.x);
  vec4 wy = weights(f.y);
  vec2 down = c[1].xy;
  vec4 top = (wx.x + wx.y) * texture(s0, t1.xy) + (wx.z + wx.w) * texture(s0, t2.xy);
  vec4 upper = row(wx, t4.xy, t5.xy, t6.xy, t7.xy);
  vec4 lower = row(wx, t0.xy + down, t1.xy + down, t2.xy + down, t3.xy + down);
  vec4 bottom = (wx.x + wx.y) * texture(s0, t5.xy + down) + (wx.z + wx.w) * texture(s0, t6.xy + down);
  oC0 = wy.x * top + wy.y * upper + wy.z * lower + wy.w * bottom;
}
