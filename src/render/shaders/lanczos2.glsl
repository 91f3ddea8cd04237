// ps_3_0
// Lanczos2 (scaling mode 7): the sixteen positions of cubic.glsl with the same folding of the
// outer texels in the top and bottom rows; c0 = (W, H), c1 = (0, 2 / H). Column distances from
// the sampling point are f + 1, f, f - 1, f - 2 (rows likewise), weighted by the Lanczos kernel
// with a = 2: L(d) = sin(x) sin(x / 2) / (x^2 / 2), x = pi |d| raised to at least 0.00392.
float lanczos(float d) {
  float x = max(3.14159265 * abs(d), 0.00392);
  return sin(x) * sin(x * 0.5) / (x * x * 0.5);
}
vec4 weights(float f) {
  return vec4(lanczos(f + 1.0), lanczos(f), lanczos(f - 1.0), lanczos(f - 2.0));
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
  float columns = wx.x + wx.y + wx.z + wx.w;
  float rows = wy.x + wy.y + wy.z + wy.w;
  oC0 = (wy.x * top + wy.y * upper + wy.z * lower + wy.w * bottom) / (columns * rows);
}
